"""The README's restore commands, run as they stand after two nights of each recommended setup.

Night one packs a file; then a namesake of it, other bytes but the same size and last-write time, is copied
into the tree, and night two packs that one too. Each restore line must then give back the version its
comment names, byte for byte, or list both versions.
"""

from __future__ import annotations

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import days_ago, is_windows
from passes import content_of, date_text, files_below

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(ROOT, "README.md")

# The recommended lines, one per setup, and what their restore block is known by.
SETUPS = {
    "tar": (["tar"],
            """c=1 x=1 'e=*.tar;*.zip;*.$$$' sh -c 'p() { tar -rf "${0}.tar" --verbatim-files-from -T "${1}"; [ $? -le 1 ]; }; p "${1}" || while IFS= read -r f; do if [ -e "$f" ] || [ -h "$f" ]; then printf "%s\\n" "$f"; fi; done <"${1}" | p -' '$2' '$1'"""),
    "7-Zip": (["7za"],
              """c=1 x=1 y=65001 sh -c 'set -C; p() { a="${0}.$(date +%Y%m%d%H%M%S.%N).zip"; { 7za a -tzip -so -an -scsUTF-8 -spd "-i@${1}" || { rm -f "$a"; false; }; } >"$a"; }; p "${1}" && exit; t=$(mktemp) || exit; r() { rm -f "$t"; }; trap r EXIT; while IFS= read -r f; do if [ -e "$f" ] || [ -h "$f" ]; then printf "%s\\n" "$f" || exit; fi; done <"${1}" >>"$t" || exit; [ ! -s "$t" ] || p "$t"' '$2' '$1'"""),
    "zip": (["zip", "unzip"],
            """c=1 x=1 sh -c 'set -C; p() { a="${0}.$(date +%Y%m%d%H%M%S.%N).zip"; { zip -q -y -nw - -@ <"${1}" || { rm -f "$a"; false; }; } >"$a"; }; p "${1}" && exit; t=$(mktemp) || exit; r() { rm -f "$t"; }; trap r EXIT; while IFS= read -r f; do if [ -e "$f" ] || [ -h "$f" ]; then printf "%s\\n" "$f" || exit; fi; done <"${1}" >>"$t" || exit; [ ! -s "$t" ] || p "$t"' '$2' '$1'"""),
    "tar.bz2": (["tar", "bzip2"],
                """c=1 x=1 'e=*.tar.bz2;*.zip;*.$$$' sh -c 'set -C; p() { tar -cjf - --verbatim-files-from -T "${1}" >"${0}.$(date +%Y%m%d%H%M%S.%N).tar.bz2"; [ $? -le 1 ]; }; p "${1}" || while IFS= read -r f; do if [ -e "$f" ] || [ -h "$f" ]; then printf "%s\\n" "$f"; fi; done <"${1}" | p -' '$2' '$1'"""),
}

FILE = "logs/a.log"
OTHER = "logs/b.log"  # packed on night one only, in the same period
ELSEWHERE = "c.log"  # another period: no restore of this one may bring it
VARIABLES = ("period", "file", "restore", "archive")


def restore_blocks() -> tuple[str, dict[str, list[tuple[str, str]]]]:
    """(the block that sets the variables, {setup: [(command, comment)]}) from the README's Restore section."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Restore\n(.*?)^## ", text, re.S | re.M)
    assert section, "the README has no Restore section"
    blocks = re.findall(r"^```sh\n(.*?)^```", section[1], re.S | re.M)
    found: dict[str, list[tuple[str, str]]] = {}
    for block in blocks[1:]:
        lines = []
        for line in block.splitlines():
            command, comment = re.fullmatch(r"(.*?)(?:\s{2,}# (.*))?", line).groups()
            lines.append((command.strip(), (comment or "").strip()))
        setup = ("tar.bz2" if ".tar.bz2" in block else "7-Zip" if "7za " in block else
                 "zip" if "unzip " in block else "tar" if '.tar"' in block else None)
        assert setup and setup not in found, f"a restore block of no setup, or of one twice:\n{block}"
        found[setup] = lines
    return blocks[0], found


@unittest.skipIf(is_windows(), "the restore commands are POSIX shell")
class RestoreTest(harness.ProgramTestCase):
    def night(self, args: list[str]) -> None:
        result = self.run_program(args)
        self.assertSlept(result)

    def two_nights(self, line: str) -> tuple[str, list[bytes]]:
        """Runs two nights of a setup; returns the period's date text and the two versions of FILE."""
        moment = days_ago(3)
        first = content_of(FILE)
        second = first[::-1]  # the same size: only the bytes tell them apart
        self.box.file(FILE, first, moment)
        self.box.file(OTHER, content_of(OTHER), moment)
        self.box.file(ELSEWHERE, content_of(ELSEWHERE), days_ago(5))
        args = shlex.split(line)
        self.night(args)
        self.assertNotIn(FILE, self.box.tree_files(), "night one did not pack the file")
        # A namesake copied in with its old date, as cp -p or rsync -a would.
        self.box.file(FILE, second, moment)
        self.night(args)
        self.assertEqual([n for n in self.box.tree_files() if n.startswith("logs/")], [],
                         "night two did not pack the namesake")
        return date_text(moment), [first, second]

    def test_every_restore_line_gives_back_the_version_it_names(self):
        preamble, blocks = restore_blocks()
        for name in VARIABLES:
            self.assertRegex(preamble, rf"(^|\s){name}=", f"the README's restore commands set no {name}")
        self.assertEqual(sorted(blocks), sorted(SETUPS))
        for setup, (tools, line) in SETUPS.items():
            with self.subTest(setup):
                missing = [t for t in tools if shutil.which(t) is None]
                if missing:
                    self.skipTest(f"not installed: {' '.join(missing)}")
                self.box = harness.Sandbox()
                self.addCleanup(self.box.cleanup)
                period, versions = self.two_nights(line)
                suffix = ".tar" if setup == "tar" else ".tar.bz2" if setup == "tar.bz2" else ".zip"
                archives = sorted(n for n in os.listdir(self.box.tree) if n.startswith(period + ".")
                                  and n.endswith(suffix))
                self.assertTrue(archives, os.listdir(self.box.tree))
                for command, comment in blocks[setup]:
                    with self.subTest(setup=setup, command=command):
                        self.check_line(command, comment, period, archives[0], versions)

    def check_line(self, command: str, comment: str, period: str, first_archive: str,
                   versions: list[bytes]) -> None:
        restore = tempfile.mkdtemp(dir=self.box.base, prefix="restore-")
        env = self.box.environment({"period": period, "file": FILE, "restore": restore,
                                    "archive": first_archive})
        done = subprocess.run(["sh", "-c", command], cwd=self.box.tree, env=env, capture_output=True,
                              timeout=harness.TIME_LIMIT)
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, f"{out}{done.stderr.decode('utf-8', 'replace')}")
        got = files_below(restore)
        if comment.startswith("every version"):
            self.assertEqual(got, {})
            self.assertEqual(len([line for line in out.splitlines() if FILE in line]), 2, out)
        elif comment.startswith("the newest version"):
            self.assertEqual(got, {FILE: versions[1]})
        elif comment.startswith("the oldest version") or comment.startswith("the version in one archive"):
            self.assertEqual(got, {FILE: versions[0]})
        elif comment.startswith("the whole period"):
            self.assertEqual(got, {FILE: versions[1], OTHER: content_of(OTHER)})
        else:
            self.fail(f"a restore line whose comment names nothing known: {command}   # {comment}")


class ExampleConfigurationTest(unittest.TestCase):
    def test_the_example_configuration_runs_the_recommended_lines(self):
        # systemd splits the value at blanks, so each setup's script comes from a packer script of its own,
        # which must run the same script with the date and the list in the same places.
        with open(os.path.join(ROOT, "contrib", "srv-archive.conf"), encoding="utf-8") as f:
            values = re.findall(r"^#?TAGESBUND_ARGS='([^']*)'$", f.read(), re.M)
        self.assertEqual(len(values), 3, values)
        seen = []
        for value in values:
            words = value.split()
            options, (shell, script, date, listed) = words[:-4], words[-4:]
            self.assertEqual((shell, date, listed), ("sh", "$2", "$1"), value)
            setup = {"pack-tar": "tar", "pack-7za": "7-Zip", "pack-zip": "zip"}[os.path.basename(script)]
            with open(os.path.join(ROOT, "contrib", os.path.basename(script)), encoding="utf-8") as f:
                body = [line for line in f.read().splitlines() if line and not line.startswith("#")]
            self.assertEqual(len(body), 1, body)
            recommended = shlex.split(SETUPS[setup][1])
            self.assertEqual(shlex.split(body[0]), ["exec", *recommended[len(options):-2], "$1", "$2"], script)
            self.assertEqual(options, recommended[:len(options)], value)
            seen.append(setup)
        self.assertEqual(sorted(seen), ["7-Zip", "tar", "zip"])
        # The unit's comment shows the same configuration line and the script behind it.
        with open(os.path.join(ROOT, "contrib", "tagesbund@.service"), encoding="utf-8") as f:
            unit = f.read()
        self.assertIn(f"TAGESBUND_ARGS='{values[0]}'", unit)
        self.assertIn(SETUPS["7-Zip"][1].split(" ", 3)[3], unit)


class ExampleLinesTest(unittest.TestCase):
    def test_the_man_page_and_the_cron_line_show_the_recommended_lines(self):
        want = {setup: shlex.split(line) for setup, (_, line) in SETUPS.items()}
        with open(os.path.join(ROOT, "man", "tagesbund.1"), encoding="utf-8") as f:
            page = f.read()
        text = "\n".join(block.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
                         for block in re.findall(r"^\.EX\n(.*?)^\.EE\n", page, re.S | re.M)
                         if block.startswith(("cd /srv/archive", "tagesbund c=1")))
        # The shell reads the page's lines as a user pasting them would; the program stands in for itself.
        out = subprocess.run(["sh", "-c", 'tagesbund() { printf "%s\\0" "$@"; printf "\\n\\0"; }\n' + text],
                             capture_output=True, check=True).stdout.decode()
        # Within a script a line goes on after a backslash, as the shell reads it there too.
        got = [[re.sub(r"\\\n +", "", word) for word in run.split("\0")[:-1]] for run in out.split("\n\0") if run]
        self.assertEqual(sorted(map(tuple, got)), sorted(map(tuple, want.values())))
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        cron = re.findall(r"^3 0 \* \* \*  (.*)$", readme, re.M)
        self.assertEqual(len(cron), 1)
        seven = SETUPS["7-Zip"][1].replace("%", "\\%")
        self.assertIn(f"tagesbund-once {seven} >>", cron[0])
        for needed in ("umask 027 ", 'TMPDIR="$HOME/', '>>"$HOME/tagesbund.log" 2>&1'):
            self.assertIn(needed, cron[0])


if __name__ == "__main__":
    unittest.main()
