"""tagesbund-once: the arguments checked before any walk, one pass as the program runs it, counted, and its exit code."""

from __future__ import annotations

import os
import re
import shutil
import stat
import subprocess
import unittest
from unittest import mock

import harness
from harness import days_ago, is_windows

NOBODY = 65534
ONCE = os.path.join(os.path.dirname(os.path.abspath(harness.BINARY)) if harness.BINARY else "",
                    "tagesbund-once.exe" if is_windows() else "tagesbund-once")
DATE = r"am \d\d\.\d\d\.\d{4} um \d\d:\d\d:\d\d"
FIRST_LINE = re.compile(r"tagesbund-once: Beginn " + DATE + r" in »(?P<dir>[^\n]*)«, Aufruf: »(?P<args>[^\n]*)«\n")
LAST_LINE = re.compile(r"tagesbund-once: Ende " + DATE + r", (?P<summary>[^\n]*), Exitkode (?P<code>\d+)\n\Z")
HINT = "tagesbund-once --help zeigt den Aufruf.\n"


def success_packer() -> list[str]:
    """A packer that takes its list and succeeds: with x=1 the listed files are then deleted."""
    return ["cmd", "/c", "rem", "$1"] if is_windows() else ["true", "$1"]


def masked(text: str) -> str:
    """A pass's lines without what differs from run to run: the list directory's name, the time taken."""
    text = re.sub(r"kvp[0-9A-Fa-f]+\.(TMP|tmp)", "kvpN.TMP", text)
    return re.sub(r"hat [^\n]* benötigt", "hat … benötigt", text)


class OnceTestCase(harness.ProgramTestCase):
    def once(self, args: list[str], **kwargs) -> harness.Result:
        with mock.patch.object(harness, "BINARY", ONCE):
            return self.run_program(args, **kwargs)

    def assertFramed(self, result: harness.Result, args: list[str], code: int, summary: str) -> str:
        """The pass's lines between the dated first and last line, both checked."""
        out = result.text
        self.assertEqual(result.exit_code, code, result.describe())
        first = FIRST_LINE.match(out)
        self.assertIsNotNone(first, out)
        self.assertEqual(first["args"], " ".join(args))
        last = LAST_LINE.search(out)
        self.assertIsNotNone(last, out)
        self.assertEqual((last["summary"], int(last["code"])), (summary, code), out)
        return out[first.end():last.start()]


class OnceArgumentsTest(OnceTestCase):
    """Each refusal: one German line, exit code 1, and nothing walked, listed or started."""

    def test_each_refused_argument_ends_before_the_walk(self):
        self.box.file("a.txt", "a", days_ago(3))
        marker = os.path.join(self.box.base, "started")
        packer = ["cmd", "/c", "echo", ">" + harness.windows_path(marker)] if is_windows() else \
            ["sh", "-c", "touch " + marker]
        cases = [
            (["c=1", "x=1"], "tagesbund-once: kein Packer angegeben (nach den Optionen folgt die Kommandozeile des "
                             "Packers)\n"),
            (["q=1", *packer], "tagesbund-once: unbekannte Option »q=1« (Optionen: c d e j k n p u w x y z, klein "
                               "geschrieben)\n"),
            (["c=1", "X=1", *packer], "tagesbund-once: unbekannte Option »X=1« (Optionen: c d e j k n p u w x y z, "
                                      "klein geschrieben)\n"),
            (["x=yes", *packer], "tagesbund-once: »x=yes«: ein Schalter ist 0 oder 1\n"),
            (["d=yyyymmdd", *packer], "tagesbund-once: »d=yyyymmdd«: »m« ist kein Buchstabe eines Datumsbilds "
                                      "(d, M, y, g; anderer Text in '…')\n"),
            (["y=12345", *packer], "tagesbund-once: »y=12345«: keine Codeseite dieses Systems\n"),
            (["w=crlf", *packer], "tagesbund-once: »w=crlf«: Zeilentrenner sind CRLF, CR, LF oder LFCR, in "
                                  "Großbuchstaben\n"),
            (["x=1", "tagesbund-no-such-packer", "$1"],
             "tagesbund-once: Packer »tagesbund-no-such-packer« nicht gefunden, Fehlerkode 2\n"),
        ]
        if not is_windows():
            # A program in the tree is never a packer, not even with "." on PATH.
            tool = self.box.file("packer-in-tree", "#!/bin/sh\n")
            os.chmod(tool, 0o755)
            cases.append((["packer-in-tree", "$1"], "tagesbund-once: Packer »packer-in-tree« nicht gefunden, "
                                                    "Fehlerkode 2\n"))
        before = self.box.tree_files()
        for args, line in cases:
            with self.subTest(" ".join(args)):
                result = self.once(args, env={"PATH": "." + os.pathsep + os.environ["PATH"]})
                self.assertEqual((result.exit_code, result.text), (1, line + HINT), result.describe())
                self.assertEqual(self.box.tree_files(), before)
                self.assertEqual(self.box.temp_entries(), [])
                self.assertFalse(os.path.exists(marker), "a packer was started")

    def test_help_and_version_are_answered_without_a_pass(self):
        self.box.file("a.txt", "a", days_ago(3))
        for args in (["--help"], ["-h"], ["c=1", "--help"]):
            with self.subTest(" ".join(args)):
                result = self.once(args)
                self.assertEqual(result.exit_code, 0, result.describe())
                self.assertTrue(result.text.startswith("Aufruf: tagesbund-once [Option=Wert ...] Packer"), result.text)
                self.assertIn("Tagesbund kvp 100322: Aufruf Packer", result.text)
        result = self.once(["--version"])
        self.assertEqual((result.exit_code, result.text), (0, "tagesbund-once 1.0.0\n"))
        self.assertEqual(self.box.tree_files(), ["a.txt"])
        self.assertEqual(self.box.temp_entries(), [])


class OncePassTest(OnceTestCase):
    def populate(self) -> None:
        for rel, days in (("a.txt", 3), ("sub/b.txt", 3), ("c.txt", 4), ("today.txt", 0)):
            self.box.file(rel, rel, days_ago(days))

    def test_one_pass_with_the_programs_lines_then_its_counts(self):
        self.populate()
        args = ["c=1", "x=1", *success_packer()]
        resident = harness.Sandbox()
        self.addCleanup(resident.cleanup)
        for rel, days in (("a.txt", 3), ("sub/b.txt", 3), ("c.txt", 4), ("today.txt", 0)):
            resident.file(rel, rel, days_ago(days))
        if not is_windows():
            # Write-protected: named and counted as left out, and no failure.
            for box in (self.box, resident):
                os.chmod(box.file("ro.txt", "ro", days_ago(3)), 0o444)
        expected = resident.run(args)
        self.assertTrue(expected.slept, expected.describe())
        result = self.once(args)
        left_out = 0 if is_windows() else 1
        summary = (f"Durchgang erfolgreich: 2 Pack-Jobs, 3 Dateien gepackt, 3 gelöscht, 0 behalten, "
                   f"{left_out} ausgelassen")
        program = self.assertFramed(result, args, 0, summary)
        # The program's lines to the letter, but that the pass ends without a sleep.
        base = harness.windows_path if is_windows() else str
        self.assertEqual(masked(program).replace(base(self.box.base), "BASE"),
                         masked(expected.text).replace(base(resident.base), "BASE")
                         .replace("benötigt, schlafe bis morgen 0:03 ...\n", "benötigt\n"))
        self.assertEqual(self.box.tree_files(), sorted(["today.txt"] + ([] if is_windows() else ["ro.txt"])))
        self.assertEqual(self.box.temp_entries(), [])

    def test_a_failed_pass_ends_with_2_and_its_counts(self):
        self.populate()
        packer = ["cmd", "/c", "exit", "1", "$1"] if is_windows() else ["false", "$1"]
        result = self.once(["x=1", *packer])
        program = self.assertFramed(result, ["x=1", *packer], 2, "Durchgang mit Fehler: 2 Pack-Jobs, 0 Dateien "
                                                                "gepackt, 0 gelöscht, 0 behalten, 0 ausgelassen")
        self.assertRegex(program, r"Packprozess mit Fehler nach [^\n]*, Programmende! Admin, hilf!\n\Z")
        self.assertEqual(len(self.box.tree_files()), 4)

    @unittest.skipIf(is_windows(), "POSIX names and masking of the directory")
    def test_the_first_line_masks_the_directory_and_the_arguments(self):
        tree = os.path.join(self.box.base, "tree\u202e\u2028\u0085x")
        os.rename(self.box.tree, tree)
        self.box.tree = tree
        self.box.file("a.txt", "a", days_ago(3))
        result = self.once(["x=0", "true", "$1", "\u202eb"])
        first = FIRST_LINE.match(result.text)
        self.assertIsNotNone(first, result.describe())
        self.assertEqual((first["dir"], first["args"]), (os.path.join(self.box.base, "tree???x"), "x=0 true $1 ?b"))

    @unittest.skipIf(is_windows() or harness.EMULATOR, "a pipe whose reader goes away, on POSIX")
    def test_a_closed_output_ends_neither_the_pass_nor_leaves_it_running(self):
        self.populate()
        env = self.box.environment()
        # head reads the first line and goes: every later line meets a closed pipe.
        proc = subprocess.Popen(["sh", "-c", '"$0" x=1 true \'$1\' | head -1; exit "$(( $? ))"', ONCE],
                                cwd=self.box.tree, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            out, err = proc.communicate(timeout=harness.TIME_LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            raise
        self.assertTrue(out.decode().startswith("tagesbund-once: Beginn "), out)
        self.assertEqual(out.count(b"\n"), 1)
        self.assertEqual(err, b"")
        # The pass ran to its end: the past files are deleted, the lists removed, nobody left in the tree.
        self.assertEqual(self.box.tree_files(), ["today.txt"])
        self.assertEqual(self.box.temp_entries(), [])
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    self.assertNotEqual(os.readlink(f"/proc/{entry}/cwd"), self.box.tree, "a process stayed")
                except OSError:
                    pass


@unittest.skipIf(is_windows() or harness.EMULATOR, "users and rights of the POSIX system")
class OnceRightsTest(OnceTestCase):
    def test_the_stock_user_on_a_root_owned_tree_ends_with_3(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to hand the tree to root and run as another user")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is not installed")
        prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        if subprocess.run(prefix + ["test", "-x", ONCE]).returncode != 0:
            self.skipTest("user nobody cannot run the program where it was built")
        old = days_ago(3)
        self.box.file("a.txt", "a", old)
        self.box.file("sub/b.txt", "b", old)
        secret = self.box.file("secret.txt", "s", old)
        os.chmod(secret, 0o600)
        # The tree is root's and readable by all, its temporary directory the user's.
        os.chmod(self.box.base, 0o755)
        os.chown(self.box.tmp, NOBODY, NOBODY)
        args = ["c=1", "x=1", "true", "$1"]
        result = self.once(args, prefix=prefix)
        summary = ("Durchgang erfolgreich: 0 Pack-Jobs, 0 Dateien gepackt, 0 gelöscht, 0 behalten, 3 ausgelassen; "
                   "Admin, hilf: 2 Verzeichnis nicht änderbar, 1 nicht lesbar")
        program = self.assertFramed(result, args, 3, summary)
        self.assertIn(f"\tAusgelassen (nicht lesbar, Fehlerkode 13): »secret.txt«\n", program)
        self.assertIn("\tAusgelassen (Verzeichnis nicht änderbar, wird nicht gelöscht): »sub/b.txt«\n", program)
        self.assertEqual(self.box.tree_files(), ["a.txt", "secret.txt", "sub/b.txt"])
        # The same tree with its files and directories given to the user: a night with nothing to mend.
        for root, dirs, names in os.walk(self.box.tree):
            for name in dirs + names:
                os.lchown(os.path.join(root, name), NOBODY, NOBODY)
        os.chown(self.box.tree, NOBODY, NOBODY)
        result = self.once(args, prefix=prefix)
        self.assertFramed(result, args, 0, "Durchgang erfolgreich: 1 Pack-Jobs, 3 Dateien gepackt, 3 gelöscht, "
                                           "0 behalten, 0 ausgelassen")
        self.assertEqual(self.box.tree_files(), [])


if __name__ == "__main__":
    unittest.main()
