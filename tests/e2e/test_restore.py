"""The README's restore commands, run as they stand after two nights of each recommended line, and on the
archives of the older recommended lines; and the other places that show the recommended lines.

Night one packs a file; then a namesake of it, other bytes but the same size and last-write time, is copied
into the tree, and night two packs that one too. Each restore line must then give back the version its
comment names, byte for byte, or list both versions.
"""

from __future__ import annotations

import os
import re
import shlex
import subprocess
import tempfile
import unittest

import harness
import texts
from harness import days_ago, is_windows
from passes import content_of, date_text, files_below
from random_trees import missing_tools
from test_nights import PACKERS

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
README = os.path.join(ROOT, "README.md")

FILE = "logs/a.log"
OTHER = "logs/b.log"  # packed on night one only, in the same period
ELSEWHERE = "c.log"  # another period: no restore of this one may bring it
VARIABLES = ("period", "file", "restore")


def readme_text() -> str:
    with open(README, encoding="utf-8") as f:
        return f.read()


def recommended_texts() -> list[str]:
    """The POSIX recommended lines as the README shows them, after "tagesbund "."""
    text = readme_text()
    section = text[text.index("\n## Recommended setups\n"):]
    section = section[:section.index("\n## ", 1)]
    return [line[len("tagesbund "):] for block in re.findall(r"```sh\n(.*?)```", section, re.S)
            for line in block.splitlines() if line.startswith("tagesbund ")]


def restore_blocks() -> tuple[str, list[tuple[str, str]]]:
    """(the block that sets the variables, [(command, comment)]) from the README's Restore section."""
    section = re.search(r"^## Restore\n(.*?)^## ", readme_text(), re.S | re.M)
    assert section, "the README has no Restore section"
    blocks = re.findall(r"^```sh\n(.*?)^```", section[1], re.S | re.M)
    assert len(blocks) == 2, blocks
    lines = []
    for line in blocks[1].splitlines():
        command, comment = re.fullmatch(r"(.*?)(?:\s{2,}# (.*))?", line).groups()
        lines.append((command.strip(), (comment or "").strip()))
    return blocks[0], lines


@unittest.skipIf(is_windows(), "the restore commands are POSIX shell")
@unittest.skipUnless(harness.PACK_BINARY, "tagesbund-pack is not built")
class RestoreTest(harness.ProgramTestCase):
    def night(self, args: list[str]) -> None:
        result = self.box.run(args, env=harness.with_pack())
        self.assertSlept(result)

    def two_nights(self, args: list[str]) -> tuple[str, list[bytes]]:
        """Runs two nights of a line; returns the period's date text and the two versions of FILE."""
        moment = days_ago(3)
        first = content_of(FILE)
        second = first[::-1]  # the same size and time: only the bytes tell them apart
        self.box.file(FILE, first, moment)
        self.box.file(OTHER, content_of(OTHER), moment)
        self.box.file(ELSEWHERE, content_of(ELSEWHERE), days_ago(5))
        self.night(args)
        self.assertNotIn(FILE, self.box.tree_files(), "night one did not pack the file")
        # A namesake copied in with its old date, as cp -p or rsync -a would.
        self.box.file(FILE, second, moment)
        self.night(args)
        self.assertEqual([n for n in self.box.tree_files() if n.startswith("logs/")], [],
                         "night two did not pack the namesake")
        return date_text(moment), [first, second]

    def check_commands(self, where: str, period: str, versions: list[bytes]) -> None:
        preamble, commands = restore_blocks()
        for name in VARIABLES:
            self.assertRegex(preamble, rf"(^|\s){name}=", f"the README's restore commands set no {name}")
        self.assertTrue(commands)
        for command, comment in commands:
            with self.subTest(command=command):
                self.check_line(where, command, comment, period, versions)

    def test_every_restore_line_gives_back_the_version_it_names(self):
        for packer in PACKERS:
            with self.subTest(packer=packer.name):
                if missing_tools(packer):
                    self.skipTest(f"not installed: {' '.join(missing_tools(packer))}")
                self.box = harness.Sandbox()
                self.addCleanup(self.box.cleanup)
                archives = os.path.join(self.box.base, "archives")
                os.mkdir(archives)
                args = [a.replace("/srv/archives/", archives + "/") for a in packer.args]
                period, versions = self.two_nights(args)
                where = archives if packer.outside else self.box.tree
                self.assertEqual(len([n for n in os.listdir(where) if n.startswith(period + ".")
                                 and not n.endswith(texts.PACK_INDEX_SUFFIX)]), 2)
                self.check_commands(where, period, versions)

    def test_the_archives_of_the_older_lines_are_read_too(self):
        # The tar line appended every version to the period's one .tar; the zip lines wrote one archive a pass
        # named by its packing moment.
        moment = days_ago(3)
        period = date_text(moment)
        first = content_of(FILE)
        versions = [first, first[::-1]]
        older = {"tar": ["tar", "-rf", f"{period}.tar", "--verbatim-files-from", "-T", "-"],
                 "zip": ["sh", "-c", 'zip -q -y -nw - -@ >"$0.$(date +%Y%m%d%H%M%S.%N).zip"', period]}
        for name, command in older.items():
            with self.subTest(line=name):
                self.box = harness.Sandbox()
                self.addCleanup(self.box.cleanup)
                for number, version in enumerate(versions):
                    self.box.file(FILE, version, moment)
                    names = FILE + "\n" + (OTHER + "\n" if number == 0 else "")
                    if number == 0:
                        self.box.file(OTHER, content_of(OTHER), moment)
                    subprocess.run(command, input=names.encode(), cwd=self.box.tree, check=True)
                    os.remove(os.path.join(self.box.tree, FILE))
                os.remove(os.path.join(self.box.tree, OTHER))
                self.check_commands(self.box.tree, period, versions)

    def check_line(self, where: str, command: str, comment: str, period: str, versions: list[bytes]) -> None:
        restore = tempfile.mkdtemp(dir=self.box.base, prefix="restore-")  # empty, as the README makes it
        env = self.box.environment(harness.with_pack({"period": period, "file": FILE, "restore": restore}))
        done = subprocess.run(["sh", "-c", command], cwd=where, env=env, capture_output=True,
                              timeout=harness.TIME_LIMIT)
        out = done.stdout.decode("utf-8", "replace")
        self.assertEqual(done.returncode, 0, f"{out}{done.stderr.decode('utf-8', 'replace')}")
        got = files_below(restore)
        if comment.startswith("every version"):
            self.assertEqual(got, {})
            self.assertEqual(len(re.findall(rf"^\d+\t[^\n]*\t{period}\t", out, re.M)), 2, out)
        elif comment.startswith("the newest version"):
            self.assertEqual(got, {FILE: versions[1]})
        elif comment.startswith("the version numbered 1"):
            self.assertEqual(got, {FILE: versions[0]})
        elif comment.startswith("the whole period"):
            self.assertEqual(got, {FILE: versions[1], OTHER: content_of(OTHER)})
        else:
            self.fail(f"a restore line whose comment names nothing known: {command}   # {comment}")


class ExampleConfigurationTest(unittest.TestCase):
    def test_the_example_configuration_runs_the_recommended_lines(self):
        # systemd splits the value at blanks: each value is a recommended line without the shell's quotes.
        with open(os.path.join(ROOT, "contrib", "srv-archive.conf"), encoding="utf-8") as f:
            values = re.findall(r"^#?TAGESBUND_ARGS='([^']*)'$", f.read(), re.M)
        wanted = [shlex.split(line) for line in recommended_texts()]
        self.assertEqual(sorted(v.split() for v in values), sorted(wanted))
        # The unit's comment shows the same configuration line.
        with open(os.path.join(ROOT, "contrib", "tagesbund@.service"), encoding="utf-8") as f:
            unit = f.read()
        self.assertIn(f"TAGESBUND_ARGS='{values[0]}'", unit)


class ExampleLinesTest(unittest.TestCase):
    def test_the_man_page_and_the_cron_line_show_the_recommended_lines(self):
        want = [shlex.split(line) for line in recommended_texts()]
        with open(os.path.join(ROOT, "man", "tagesbund.1"), encoding="utf-8") as f:
            page = f.read()
        text = "\n".join(block.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")
                         for block in re.findall(r"^\.EX\n(.*?)^\.EE\n", page, re.S | re.M)
                         if block.startswith(("cd /srv/archive", "tagesbund c=1")))
        # The shell reads the page's lines as a user pasting them would; the program stands in for itself.
        out = subprocess.run(["sh", "-c", 'tagesbund() { printf "%s\\0" "$@"; printf "\\n\\0"; }\n' + text],
                             capture_output=True, check=True).stdout.decode()
        got = [run.split("\0")[:-1] for run in out.split("\n\0") if run]
        self.assertEqual(sorted(got), sorted(want))
        cron = re.findall(r"^3 0 \* \* \*  (.*)$", readme_text(), re.M)
        self.assertEqual(len(cron), 1)
        zst = next(line for line in recommended_texts() if " tar.zst '$2' " in line)
        self.assertIn(f"tagesbund-once {zst} >>", cron[0])
        for needed in ("umask 027 ", 'TMPDIR="$HOME/', '>>"$HOME/tagesbund.log" 2>&1'):
            self.assertIn(needed, cron[0])


if __name__ == "__main__":
    unittest.main()
