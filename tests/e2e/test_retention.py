"""Retention: the shipped expiry unit and the README's cron line remove exactly the old archives of our naming."""

from __future__ import annotations

import os
import re
import shlex
import subprocess
import time
import unittest

import harness
from harness import is_windows

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
UNIT = os.path.join(ROOT, "contrib", "tagesbund-expire@.service")
README = os.path.join(ROOT, "README.md")
DAY = 86400


def unit_command(directory: str) -> list[str]:
    """The unit's ExecStart as systemd runs it for the instance `directory`, with its default days."""
    with open(UNIT, encoding="utf-8") as f:
        unit = f.read()
    days = re.search(r"^Environment=TAGESBUND_KEEP_DAYS=(\d+)$", unit, re.M)[1]
    line = re.search(r"^ExecStart=(.*)$", unit, re.M)[1]
    line = line.replace("%f", directory).replace("${TAGESBUND_KEEP_DAYS}", days)
    self_check = [w for w in shlex.split(line.replace("$$", "")) if "%" in w or "$" in w]
    assert not self_check, self_check
    return shlex.split(line.replace("$$", "$"))


def cron_command(directory: str) -> list[str]:
    """The README's cron line: its command after the time fields and the user, run in a shell as cron does."""
    with open(README, encoding="utf-8") as f:
        lines = [line for line in f.read().splitlines() if re.match(r"^[0-9*]+ [0-9*]+ \* \* \* tagesbund find ", line)]
    assert len(lines) == 1, lines
    command = lines[0].split(" ", 6)[6]
    assert "/srv/archives " in command
    return ["sh", "-c", command.replace("/srv/archives ", shlex.quote(directory) + " ", 1)]


@unittest.skipIf(is_windows() or harness.EMULATOR, "a recipe for find on the POSIX system")
class RetentionTest(unittest.TestCase):
    # (name, age in days): every archive name of ours, beside names that only look alike, each young and old.
    ARCHIVES = ["261222.1.tar.zst", "261222.12.tar.gz", "261222.3.tar.xz", "261222.1.tar", "261222.2.zip",
                "261222.tar", "261222.20261223000314.123456789.zip", "261222.20261223000314.123456789.tar.bz2",
                "261222.1.tar.zst.idx.$$$", "261222.2.zip.idx.$$$"]
    OTHERS = ["notes.txt", "261222", "261222.zip", "2612.1.zip", "261222.1.7z", "261222.1.tar.zst.part",
              "x261222.1.zip", "261222.tar.gz", "261222..zip", "261222.2026122300031.123456789.zip", ".261222.tar",
              "261222.tar.idx.$$$", "261222.1.7z.idx.$$$", "261222.1.tar.zst.idx.$$", "261222.1.zip.idx"]

    def setUp(self) -> None:
        self.box = harness.Sandbox()
        self.addCleanup(self.box.cleanup)
        self.archives = os.path.join(self.box.base, "archives")
        os.mkdir(self.archives)
        self.now = time.time()

    def make(self, path: str, age_days: float) -> None:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"x")
        t = self.now - age_days * DAY
        os.utime(path, (t, t))

    def fill(self) -> set[str]:
        """Archives and other entries of many ages; gives the names that must go (after 730 days)."""
        gone = set()
        for index, age in enumerate((0, 10, 400, 729.5, 730.5, 731.5, 800, 3000)):
            date = f"2601{index + 10:02d}"
            for name in self.ARCHIVES + self.OTHERS:
                name = name.replace("261222", date)
                self.make(os.path.join(self.archives, name), age)
                if name.replace(date, "261222") in self.ARCHIVES and age > 731:
                    gone.add(name)
        # Old names of ours where they must stay: below the top, a directory, a link (and its target), the tree.
        self.make(os.path.join(self.archives, "sub", "250101.1.zip"), 3000)
        os.mkdir(os.path.join(self.archives, "250102.tar"))
        os.utime(os.path.join(self.archives, "250102.tar"), (self.now - 3000 * DAY,) * 2)
        self.make(os.path.join(self.box.base, "target.txt"), 3000)
        os.symlink(os.path.join(self.box.base, "target.txt"), os.path.join(self.archives, "250103.1.zip"))
        os.utime(os.path.join(self.archives, "250103.1.zip"), (self.now - 3000 * DAY,) * 2, follow_symlinks=False)
        self.make(os.path.join(self.box.tree, "250104.1.zip"), 3000)
        return gone

    def run_recipe(self, command: list[str]) -> None:
        result = subprocess.run(command, capture_output=True, timeout=harness.TIME_LIMIT)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result)

    def entries(self) -> set[str]:
        """Every entry below the sandbox, as relative paths."""
        found = set()
        for root, dirs, files in os.walk(self.box.base):
            for name in files + dirs:
                found.add(os.path.relpath(os.path.join(root, name), self.box.base))
        return found

    def test_only_old_archives_of_our_naming_at_the_top_go(self):
        for name, command in (("unit", unit_command), ("cron", cron_command)):
            with self.subTest(name):
                self.setUp()
                gone = self.fill()
                self.assertEqual(len(gone), 3 * len(self.ARCHIVES))
                before = self.entries()
                self.run_recipe(command(self.archives))
                self.assertEqual(before - self.entries(), {os.path.join("archives", n) for n in gone})
                self.assertTrue(os.path.exists(os.path.join(self.box.base, "target.txt")))


if __name__ == "__main__":
    unittest.main()
