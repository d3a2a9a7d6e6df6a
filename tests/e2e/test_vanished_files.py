"""The README's recommended lines, as a reader copies them, with the real archivers: a file that its owner
deletes between the walk and its packer fails no night, while a real fault still fails it.

A failed tagesbund-pack takes its archive with it (it made it under a name of its own), so a failed night
leaves no archive behind, and one with files gone leaves exactly the archive of those still there.
"""

from __future__ import annotations

import os
import shlex
import shutil
import unittest

import harness
from harness import is_windows
import passes
import texts
from passes import PassTestCase, date_text
from test_faults import FaultTestCase, fill_blocks, mount_tmpfs, unmount
from test_nights import PACKERS, line_for, read_archives
from texts import KEPT_GONE

# The lines that write their archives into the tree.
IN_THE_TREE = [p for p in PACKERS if not p.outside]


def in_front(box: harness.Sandbox, tool: str, script: str) -> dict[str, str]:
    """The environment in which the shell script runs before each start of the real tool (tagesbund-pack
    or an archiver it runs)."""
    front = os.path.join(box.base, "front")
    os.makedirs(front, exist_ok=True)
    env = harness.with_pack()
    real = shutil.which(tool, path=env["PATH"])
    with open(os.path.join(front, tool), "w") as f:
        f.write(f"#!/bin/sh\n{script}\nexec {shlex.quote(real)} \"$@\"\n")
    os.chmod(os.path.join(front, tool), 0o755)
    return {"PATH": front + os.pathsep + env["PATH"]}


def archive_names(where: str, day: str) -> list[str]:
    return sorted(n for n in os.listdir(where) if n.startswith(day + ".") and not n.endswith(texts.PACK_INDEX_SUFFIX))


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class VanishedFileTest(PassTestCase):
    def test_a_file_deleted_before_its_packer_leaves_the_rest_packed_and_the_night_done(self):
        # Gone before tagesbund-pack looks, and gone after it looked, before its archiver reads the list.
        cases = {"one of many": (["gone.txt"], ["a.txt", "b c.txt", "-x.txt"]),
                 "all": (["gone.txt", "also gone.txt"], [])}
        for packer, case, front in [(p, c, f) for p in PACKERS for c in cases for f in p.tools[:2]]:
            gone, kept = cases[case]
            with self.subTest(packer=packer.name, case=case, before=front):
                box = harness.Sandbox()
                self.addCleanup(box.cleanup)
                archives = os.path.join(box.base, "archives") if packer.outside else box.tree
                os.makedirs(archives, exist_ok=True)
                moment = harness.days_ago(2)
                day = date_text(moment)
                for name in gone + kept:
                    box.file(name, name, moment)
                owner = "rm -f -- " + " ".join(shlex.quote(os.path.join(box.tree, n)) for n in gone)
                result = box.run(line_for(packer, False, archives), env=in_front(box, front, owner))
                self.guard_midnight()
                if not result.slept:
                    self.fail(f"the pass did not go to sleep\n{result.describe()}")
                for name in gone:
                    self.assertIn(KEPT_GONE.format(name), result.text)
                self.assertEqual([n for n in box.tree_files() if not n.startswith(day + ".")], [])
                found, broken = read_archives(archives, day)
                self.assertEqual(broken, [])
                self.assertEqual({m: set(v) for m, v in found.items()}, {n.encode(): {n.encode()} for n in kept})
                # One archive of what was packed; none at all with nothing left to pack.
                self.assertEqual(len(archive_names(archives, day)), 1 if kept else 0, result.describe())
                self.assertEqual(box.temp_entries(), [], "a list of the packer's own stayed")


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class LineFaultTest(FaultTestCase):
    """Real faults, with a file gone as well: the night fails, no file is deleted, and no archive of the
    failed run stays; an archive that exists is never written into."""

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
        for packer in IN_THE_TREE:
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
        for packer in IN_THE_TREE:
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

    def test_an_archive_of_the_name_stays_as_it_was_and_the_pass_packs_beside_it(self):
        # A cut archive of an earlier night, or a file someone put there: never opened for writing.
        for packer in IN_THE_TREE:
            with self.subTest(packer=packer.name):
                self.fresh_box()
                day, names = self.populate()
                fmt = packer.args[-3]
                taken = self.box.file(f"{day}.1.{fmt}", b"an earlier night's cut archive")
                result = self.run_program(line_for(packer, False, self.box.tree), env=harness.with_pack())
                self.guard_midnight()
                self.assertSlept(result)
                # The cut one has no index: only an archive this run proved gets one.
                self.assertEqual(self.box.tree_files(),
                                 [f"{day}.1.{fmt}", f"{day}.2.{fmt}", f"{day}.2.{fmt}{texts.PACK_INDEX_SUFFIX}"])
                self.assertEqual(passes.read_bytes(taken), b"an earlier night's cut archive")
                found, broken = read_archives(self.box.tree, day)
                self.assertEqual({m: set(v) for m, v in found.items()}, {n.encode(): {d} for n, d in names.items()})
                self.assertEqual(len(broken), 1, broken)


if __name__ == "__main__":
    unittest.main()
