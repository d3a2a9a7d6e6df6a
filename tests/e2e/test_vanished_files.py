"""The README's recommended lines, as a reader copies them, with real packers: a file that its owner
deletes between the walk and its packer fails no night, while a real fault still fails it.

A failed 7-Zip or zip takes its archive with it (the line made it under a name of its own), so a failed
night leaves no archive behind and one that packed again leaves exactly the archive it packed.
"""

from __future__ import annotations

import os
import shlex
import shutil
import unittest

import harness
from harness import is_windows
from passes import PassTestCase, date_text
from test_faults import FaultTestCase, fill_blocks, mount_tmpfs, unmount
from test_nights import PACKERS, line_for, read_archives
from texts import KEPT_GONE

# The lines that write one archive per pass under a name of their own.
ONE_ARCHIVE_PER_PASS = [p for p in PACKERS if p.tool in ("7za", "zip") and not p.outside]


def in_front(box: harness.Sandbox, tool: str, script: str) -> dict[str, str]:
    """The environment in which the shell script runs before each start of the real tool."""
    front = os.path.join(box.base, "front")
    os.makedirs(front, exist_ok=True)
    real = shutil.which(tool)
    with open(os.path.join(front, tool), "w") as f:
        f.write(f"#!/bin/sh\n{script}\nexec {shlex.quote(real)} \"$@\"\n")
    os.chmod(os.path.join(front, tool), 0o755)
    return {"PATH": front + os.pathsep + os.environ["PATH"]}


def archive_names(where: str, day: str) -> list[str]:
    return sorted(n for n in os.listdir(where) if n.startswith(day + "."))


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class VanishedFileTest(PassTestCase):
    def test_a_file_deleted_before_its_packer_leaves_the_rest_packed_and_the_night_done(self):
        # 7-Zip ends with 1 for a vanished file, zip with 12 when none is left, tar with 2.
        cases = {"one of many": (["gone.txt"], ["a.txt", "b c.txt", "-x.txt"]),
                 "all": (["gone.txt", "also gone.txt"], [])}
        for packer in PACKERS:
            for case, (gone, kept) in cases.items():
                with self.subTest(packer=packer.name, case=case):
                    box = harness.Sandbox()
                    self.addCleanup(box.cleanup)
                    archives = os.path.join(box.base, "archives") if packer.outside else box.tree
                    os.makedirs(archives, exist_ok=True)
                    moment = harness.days_ago(2)
                    day = date_text(moment)
                    for name in gone + kept:
                        box.file(name, name, moment)
                    owner = "rm -f -- " + " ".join(shlex.quote(os.path.join(box.tree, n)) for n in gone)
                    result = box.run(line_for(packer, False, archives), env=in_front(box, packer.tool, owner))
                    self.guard_midnight()
                    if not result.slept:
                        self.fail(f"the pass did not go to sleep\n{result.describe()}")
                    for name in gone:
                        self.assertIn(KEPT_GONE.format(name), result.text)
                    self.assertEqual([n for n in box.tree_files() if not n.startswith(day + ".")], [])
                    found, broken = read_archives(archives, day)
                    self.assertEqual(broken, [])
                    self.assertEqual({m: set(v) for m, v in found.items()}, {n.encode(): {n.encode()} for n in kept})
                    if packer in ONE_ARCHIVE_PER_PASS:
                        # One archive of what was packed; none at all with nothing left to pack.
                        self.assertEqual(len(archive_names(archives, day)), 1 if kept else 0, result.describe())
                    self.assertEqual(box.temp_entries(), [], "a list of the line's own stayed")


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class ZipLineFaultTest(FaultTestCase):
    """Real faults, met again by the second pack (a file is gone as well, or the first pack's name is
    taken): the night fails, no file is deleted, and no archive of the failed packs stays."""

    def fresh_box(self) -> None:
        self.box = harness.Sandbox()
        self.addCleanup(self.box.cleanup)

    def populate(self) -> tuple[str, dict[str, bytes]]:
        moment = harness.days_ago(2)
        names = {"a.txt": b"a", "b c.txt": b"b c", "gone.txt": b"gone"}
        for name, data in names.items():
            self.box.file(name, data, moment)
        return date_text(moment), names

    def remove_gone(self) -> str:
        return f"rm -f -- {shlex.quote(os.path.join(self.box.tree, 'gone.txt'))}"

    def assertNightFailedWithoutArchive(self, result: harness.Result, where: str, day: str,
                                        names: dict[str, bytes]) -> None:
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        self.assertTreeHolds({n: d for n, d in names.items() if n != "gone.txt"})
        self.assertEqual(archive_names(where, day), [], result.describe())

    def test_an_unreadable_file_fails_the_night(self):
        for packer in ONE_ARCHIVE_PER_PASS:
            with self.subTest(packer=packer.name):
                self.fresh_box()
                day, names = self.populate()
                secret = os.path.join(self.box.tree, "a.txt")
                env = in_front(self.box, packer.tool, f"{self.remove_gone()}; chmod 200 {shlex.quote(secret)}")
                prefix = self.unprivileged()
                result = self.run_program(line_for(packer, False, self.box.tree), env=env, prefix=prefix)
                os.chmod(secret, 0o600)
                self.assertNightFailedWithoutArchive(result, self.box.tree, day, names)

    def test_a_full_disk_fails_the_night(self):
        for packer in ONE_ARCHIVE_PER_PASS:
            with self.subTest(packer=packer.name):
                self.fresh_box()
                day, names = self.populate()
                full = os.path.join(self.box.base, "full")
                os.mkdir(full)
                if os.geteuid() != 0 or not mount_tmpfs(full, "size=256k"):
                    self.skipTest("cannot mount a tmpfs here")
                self.addCleanup(unmount, full)
                fill_blocks(full)
                args = [a.replace("$2", full + "/$2") if a == "$2" else a for a in line_for(packer, False, "")]
                result = self.run_program(args, env=in_front(self.box, packer.tool, self.remove_gone()))
                self.assertNightFailedWithoutArchive(result, full, day, names)
                self.assertEqual(os.listdir(full), ["fill"])

    def test_a_taken_archive_name_stays_as_it_was_and_fails_the_night(self):
        # set -C refuses the name; the packer does not run, and the archive there is not the line's to remove.
        for packer in ONE_ARCHIVE_PER_PASS:
            with self.subTest(packer=packer.name):
                self.fresh_box()
                day, names = self.populate()
                stamp = "20261225000314.123456789"
                taken = self.box.file(f"{day}.{stamp}.zip", b"an earlier pass's archive")
                env = in_front(self.box, "date", f"printf '%s\\n' {stamp}; exit")
                result = self.run_program(line_for(packer, False, self.box.tree), env=env)
                self.guard_midnight()
                self.assertEndsWithFailureLine(result)
                self.assertTreeHolds(names | {os.path.basename(taken): b"an earlier pass's archive"})

    def test_a_list_of_its_own_that_cannot_be_written_fails_the_night(self):
        # A shortened list would pack less than Tagesbund then deletes. The first pack meets a taken name;
        # then the file on the list's last line goes, and the temporary directory is full.
        for packer in ONE_ARCHIVE_PER_PASS:
            with self.subTest(packer=packer.name):
                self.fresh_box()
                day, names = self.populate()
                self.tmpfs_at_temp("size=1m")
                stamp = "20261225000314.123456789"
                self.box.file(f"{day}.{stamp}.zip", b"an earlier pass's archive")
                tmp = shlex.quote(self.box.tmp)
                last = f'rm -f -- "$(tail -n 1 {tmp}/kvp*.TMP/{day})"'
                fill = f"cat /dev/zero >{tmp}/fill 2>/dev/null"
                env = in_front(self.box, "date", f"{last}; {fill}; printf '%s\\n' {stamp}; exit")
                result = self.run_program(line_for(packer, False, self.box.tree), env=env)
                self.guard_midnight()
                self.assertEndsWithFailureLine(result)
                left = {n: d for n, d in names.items() if os.path.exists(os.path.join(self.box.tree, n))}
                self.assertEqual(len(left), len(names) - 1, result.describe())
                self.assertTreeHolds(left | {f"{day}.{stamp}.zip": b"an earlier pass's archive"})


if __name__ == "__main__":
    unittest.main()
