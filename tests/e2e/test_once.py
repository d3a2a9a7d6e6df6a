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
import texts
from harness import days_ago, is_windows

NOBODY = 65534
ONCE = os.path.join(os.path.dirname(os.path.abspath(harness.BINARY)) if harness.BINARY else "",
                    "tagesbund-once.exe" if is_windows() else "tagesbund-once")
FIRST_LINE = re.compile(texts.pattern(texts.ONCE_FIRST, texts.ONCE_DATE, "(?P<dir>[^\n]*)", "(?P<args>[^\n]*)"))
LAST_LINE = re.compile(texts.pattern(texts.ONCE_LAST, texts.ONCE_DATE, "(?P<summary>[^\n]*)", r"(?P<code>\d+)") + r"\Z")


def success_packer() -> list[str]:
    """A packer that takes its list and succeeds: with x=1 the listed files are then deleted."""
    return ["cmd", "/c", "rem", "$1"] if is_windows() else ["true", "$1"]


def masked(text: str) -> str:
    """A pass's lines without what differs from run to run: the list directory's name, the time taken;
    the resident program's success line as tagesbund-once's, which does not sleep."""
    text = re.sub(r"kvp[0-9A-Fa-f]+\.(TMP|tmp)", "kvpN.TMP", text)
    for success in (texts.SUCCESS, texts.ONCE_SUCCESS):
        text = re.sub(texts.pattern(success), texts.ONCE_SUCCESS.format("…"), text)
    return text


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
            (["c=1", "x=1"], texts.ONCE_NO_PACKER),
            (["q=1", *packer], texts.ONCE_UNKNOWN_OPTION.format("q=1")),
            (["c=1", "X=1", *packer], texts.ONCE_UNKNOWN_OPTION.format("X=1")),
            (["x=yes", *packer], texts.ONCE_NOT_A_FLAG.format("x=yes")),
            (["d=yyyymmdd", *packer], texts.ONCE_NOT_A_PICTURE.format("d=yyyymmdd", "m")),
            (["y=12345", *packer], texts.ONCE_NO_CODE_PAGE.format("y=12345")),
            (["w=crlf", *packer], texts.ONCE_NO_LINE_SEPARATOR.format("w=crlf")),
            (["x=1", "tagesbund-no-such-packer", "$1"],
             texts.ONCE_PACKER_NOT_FOUND.format("tagesbund-no-such-packer", 2)),
        ]
        if not is_windows():
            # A program in the tree is never a packer, not even with "." on PATH.
            tool = self.box.file("packer-in-tree", "#!/bin/sh\n")
            os.chmod(tool, 0o755)
            cases.append((["packer-in-tree", "$1"], texts.ONCE_PACKER_NOT_FOUND.format("packer-in-tree", 2)))
        before = self.box.tree_files()
        for args, line in cases:
            with self.subTest(" ".join(args)):
                result = self.once(args, env={"PATH": "." + os.pathsep + os.environ["PATH"]})
                self.assertEqual((result.exit_code, result.text), (1, line + texts.ONCE_HINT), result.describe())
                self.assertEqual(self.box.tree_files(), before)
                self.assertEqual(self.box.temp_entries(), [])
                self.assertFalse(os.path.exists(marker), "a packer was started")

    def test_help_and_version_are_answered_without_a_pass(self):
        self.box.file("a.txt", "a", days_ago(3))
        for args in (["--help"], ["-h"], ["c=1", "--help"]):
            with self.subTest(" ".join(args)):
                result = self.once(args)
                self.assertEqual(result.exit_code, 0, result.describe())
                self.assertTrue(result.text.startswith(texts.ONCE_USAGE_FIRST), result.text)
                self.assertIn(texts.usage_text(is_windows()), result.text)
        result = self.once(["--version"])
        self.assertEqual((result.exit_code, result.text), (0, texts.ONCE_VERSION.format("1.0.0")))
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
        summary = texts.once_summary(texts.ONCE_PASSED, 2, 3, 3, 0, left_out)
        program = self.assertFramed(result, args, 0, summary)
        # The program's lines to the letter, but that the pass ends without a sleep.
        base = harness.windows_path if is_windows() else str
        self.assertEqual(masked(program).replace(base(self.box.base), "BASE"),
                         masked(expected.text).replace(base(resident.base), "BASE"))
        self.assertEqual(self.box.tree_files(), sorted(["today.txt"] + ([] if is_windows() else ["ro.txt"])))
        self.assertEqual(self.box.temp_entries(), [])

    def test_a_failed_pass_ends_with_2_and_its_counts(self):
        self.populate()
        packer = ["cmd", "/c", "exit", "1", "$1"] if is_windows() else ["false", "$1"]
        result = self.once(["x=1", *packer])
        program = self.assertFramed(result, ["x=1", *packer], 2, texts.once_summary(texts.ONCE_FAILED, 2, 0, 0, 0, 0))
        self.assertRegex(program, texts.FAILURE_PATTERN + r"\Z")
        self.assertEqual(len(self.box.tree_files()), 4)

    @unittest.skipIf(is_windows(), "a program found that the system cannot start")
    def test_a_packer_that_cannot_be_started_still_ends_with_the_last_line(self):
        self.populate()
        packer = os.path.join(self.box.base, "no-interpreter")
        with open(packer, "w") as f:
            f.write("#!/nonexistent/interpreter\n")
        os.chmod(packer, 0o755)
        result = self.once(["x=1", packer, "$1"])
        program = self.assertFramed(result, ["x=1", packer, "$1"], 2,
                                    texts.once_summary(texts.ONCE_FAILED, 2, 0, 0, 0, 0))
        self.assertIn(texts.opening(texts.ABORT), program)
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
        self.assertRegex(out.decode(), "^" + texts.pattern(texts.ONCE_FIRST, texts.ONCE_DATE))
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
        summary = texts.once_summary(texts.ONCE_PASSED, 0, 0, 0, 0, 3, texts.ONCE_NOT_CHANGEABLE.format(2),
                                     texts.ONCE_NOT_READABLE.format(1))
        program = self.assertFramed(result, args, 3, summary)
        self.assertIn(texts.NOT_READABLE.format(13, "secret.txt"), program)
        self.assertIn(texts.DIRECTORY_FIXED.format("sub/b.txt"), program)
        self.assertEqual(self.box.tree_files(), ["a.txt", "secret.txt", "sub/b.txt"])
        # The same tree with its files and directories given to the user: a night with nothing to mend.
        for root, dirs, names in os.walk(self.box.tree):
            for name in dirs + names:
                os.lchown(os.path.join(root, name), NOBODY, NOBODY)
        os.chown(self.box.tree, NOBODY, NOBODY)
        result = self.once(args, prefix=prefix)
        self.assertFramed(result, args, 0, texts.once_summary(texts.ONCE_PASSED, 1, 3, 3, 0, 0))
        self.assertEqual(self.box.tree_files(), [])


if __name__ == "__main__":
    unittest.main()
