"""Faults around a pass: packers that lie or hang, a temporary directory that fails, a tree that moves.

Each case states what is printed, the exit code and which files stand afterwards.
"""

from __future__ import annotations

import errno
import os
import random
import shutil
import signal
import subprocess
import tarfile
import threading
import time
import unittest

import harness
import passes
import texts
from harness import days_ago, is_windows
from passes import content_of, date_text, populate
from texts import DIRECTORY_FIXED, KEPT_CHANGED, KEPT_GONE, NO_LIST

NOBODY = 65534
FULL_DISK_HOOK = os.environ.get("TAGESBUND_FULL_DISK_HOOK", "")


def full_disk_for(suffix: str) -> dict[str, str]:
    """The environment in which every write to a file whose path ends in suffix fails with ENOSPC."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": FULL_DISK_HOOK, "TAGESBUND_TEST_FULL_SUFFIX": suffix,
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


def tar_members(path: str) -> dict[str, bytes]:
    with tarfile.open(path) as archive:
        return {m.name: archive.extractfile(m).read() for m in archive.getmembers() if m.isfile()}


def mount_tmpfs(where: str, options: str) -> bool:
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    return done.returncode == 0


def unmount(where: str) -> None:
    subprocess.run(["umount", "-l", where], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fill_blocks(directory: str) -> None:
    """Writes into directory until no block is left."""
    with open(os.path.join(directory, "fill"), "wb", buffering=0) as f:
        try:
            while True:
                f.write(b"\0" * 4096)
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise


def fill_inodes(directory: str) -> None:
    """Makes empty files in directory until no inode is left."""
    for i in range(100000):
        try:
            open(os.path.join(directory, f"inode{i}"), "wb").close()
        except OSError as error:
            if error.errno != errno.ENOSPC:
                raise
            return
    raise AssertionError("the file system does not run out of inodes")


class FaultTestCase(passes.PassTestCase):

    def unprivileged(self) -> list[str]:
        """The prefix that runs the program where permissions bind; as root, as user nobody.

        As root the sandbox is handed to nobody first, so that only what a test takes away is denied.
        """
        if os.geteuid() != 0:
            return []
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv is not installed")
        for root, dirs, names in os.walk(self.box.base):
            for name in dirs + names:
                os.lchown(os.path.join(root, name), NOBODY, NOBODY)
        os.chown(self.box.base, NOBODY, NOBODY)
        prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
        if subprocess.run(prefix + ["test", "-x", harness.BINARY]).returncode != 0:
            self.skipTest("user nobody cannot run the program where it was built")
        return prefix

    def tmpfs_at_temp(self, options: str) -> None:
        if os.geteuid() != 0 or not mount_tmpfs(self.box.tmp, options):
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(unmount, self.box.tmp)

    def assertNoJobStarted(self, result: harness.Result, periods: dict[str, dict[str, bytes]],
                           before: dict[str, bytes], marker: str) -> None:
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        starts = passes.starts(result)
        self.assertEqual(len(starts), len(periods))
        self.assertInOrder(result, *[piece for command in starts for piece in (texts.start_line(command), NO_LIST)],
                           texts.CLEANUP)
        self.assertEqual(dict(passes.results(result)), {d: 1 for d in periods})
        self.assertFalse(os.path.exists(marker), "no packer ran")
        self.assertTreeHolds(before)


@unittest.skipIf(is_windows(), "the POSIX program's packers and file systems")
class PackerContractTest(FaultTestCase):

    def check_exit_0(self, delete: int) -> None:
        # Exit code 0 is the packer's word that it archived its list; the program cannot know better.
        periods = populate(self.box)
        before = {rel: content_of(rel) for rel in self.box.tree_files()}
        result = self.run_program([f"x={delete}", "sh", "-c", ": $1"])
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(dict(passes.results(result)), {d: 0 for d in periods})
        self.assertTreeHolds({rel: content_of(rel) for rel in passes.TODAY_FILES} if delete else before)
        self.assertEqual(self.box.list_directories(), [])

    def test_exit_0_having_archived_nothing_deletes_the_listed_files_with_x1(self):
        self.check_exit_0(1)

    def test_exit_0_having_archived_nothing_deletes_nothing_without_x1(self):
        self.check_exit_0(0)

    def test_a_hanging_packer_holds_the_pass_until_it_is_killed(self):
        periods = populate(self.box)
        before = {rel: content_of(rel) for rel in self.box.tree_files()}
        pids = os.path.join(self.box.base, "pids")
        args = ["x=1", "sh", "-c", f"echo $$$$ >> {pids}; exec sleep 300; : $1 $2"]
        env = self.box.environment()
        proc = subprocess.Popen(self.box.command(args, None, env), cwd=self.box.tree, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        self.addCleanup(harness._kill, proc)
        out, err = bytearray(), bytearray()
        readers = [threading.Thread(target=lambda s=s, b=b: b.extend(s.read()), daemon=True)
                   for s, b in ((proc.stdout, out), (proc.stderr, err))]
        for reader in readers:
            reader.start()

        def hanging() -> list[int]:
            try:
                with open(pids) as f:
                    return [int(p) for p in f.read().split()]
            except (FileNotFoundError, ValueError):
                return []

        def kill_packers() -> None:
            for pid in hanging():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

        self.addCleanup(kill_packers)  # each in a session of its own: the program's kill misses them

        deadline = time.monotonic() + 30
        while len(hanging()) < len(periods) and time.monotonic() < deadline and proc.poll() is None:
            time.sleep(0.05)
        self.assertEqual(len(hanging()), len(periods), "every packer started")
        time.sleep(1.5)
        self.assertIsNone(proc.poll(), "the program waits for its packers")
        lists = self.box.lists()
        self.assertEqual(len(lists), 1, "the list files stand while the packers run")
        self.assertEqual(sorted(next(iter(lists.values()))), sorted(periods))
        self.assertTreeHolds(before)

        kill_packers()
        proc.wait(30)
        for reader in readers:
            reader.join(5)
        proc.stdout.close()
        proc.stderr.close()
        result = harness.Result(proc.returncode, bytes(out), bytes(err), 0)
        harness.check_for_sanitizer_report(result)
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        self.assertEqual(dict(passes.results(result)), {d: 128 + signal.SIGKILL for d in periods})
        self.assertTreeHolds(before)
        self.assertEqual(self.box.list_directories(), [])


@unittest.skipIf(is_windows(), "the POSIX program's temporary directory")
class ListDirectoryFaultTest(FaultTestCase):
    """No list directory, or no room for the lists: no packer starts and nothing is deleted."""

    def check(self, prefix: list[str], env: dict[str, str] | None = None) -> None:
        periods = populate(self.box)
        before = {rel: content_of(rel) for rel in self.box.tree_files()}
        marker = os.path.join(self.box.base, "started")
        result = self.run_program(["x=1", "sh", "-c", f"touch {marker}; : $1"], prefix=prefix, env=env)
        self.assertNoJobStarted(result, periods, before, marker)

    def test_temporary_directory_missing(self):
        self.check([], {"TMPDIR": os.path.join(self.box.base, "fehlt")})

    def test_temporary_directory_read_only(self):
        self.tmpfs_at_temp("size=1m")
        subprocess.run(["mount", "-o", "remount,ro", self.box.tmp], check=True)
        self.check([])

    def test_temporary_directory_not_writable_for_the_user(self):
        prefix = self.unprivileged()
        if os.geteuid() == 0:
            os.chown(self.box.tmp, 0, 0)
        os.chmod(self.box.tmp, 0o555)
        self.addCleanup(os.chmod, self.box.tmp, 0o755)
        self.check(prefix)

    def test_temporary_directory_without_free_blocks(self):
        # The list directory and empty list files can still be made; their lines cannot be written.
        self.tmpfs_at_temp("size=16k")
        fill_blocks(self.box.tmp)
        self.check([])

    def test_temporary_directory_without_free_inodes(self):
        self.tmpfs_at_temp("size=1m,nr_inodes=64")
        fill_inodes(self.box.tmp)
        self.check([])

    def test_identity_records_meet_a_full_disk(self):
        # The list files are written whole; the records beside them, which deletion needs, are not.
        if not os.path.exists(FULL_DISK_HOOK):
            self.skipTest("no full-disk hook in this build")
        self.check([], full_disk_for(harness.IDENTITY_SUFFIX))
        self.assertEqual(self.box.list_directories(), [], "no part of a list is left behind")


@unittest.skipIf(is_windows(), "POSIX permissions")
class UnreadableDirectoryTest(FaultTestCase):

    def test_files_below_an_unreadable_directory_stay_and_the_rest_are_packed(self):
        periods = populate(self.box)
        closed = {"zu/x.txt": days_ago(1), "zu/tief/y.txt": days_ago(3)}
        for rel, moment in closed.items():
            self.box.file(rel, content_of(rel), moment)
        prefix = self.unprivileged()
        closed_dir = os.path.join(self.box.tree, "zu")
        os.chmod(closed_dir, 0)
        self.addCleanup(os.chmod, closed_dir, 0o755)
        result = self.run_program(["x=1", "sh", "-c", "tar -cf ../$2.tar -T $1"], prefix=prefix)
        os.chmod(closed_dir, 0o755)
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(dict(passes.results(result)), {d: 0 for d in periods})
        for date, files in periods.items():
            self.assertEqual(tar_members(os.path.join(self.box.base, date + ".tar")), files)
        left = {rel: content_of(rel) for rel in [*passes.TODAY_FILES, *closed]}
        self.assertTreeHolds(left)
        # Named once, as what it is: its files were never seen, so none of them is.
        details = [line for line in passes.lines_of(result)
                   if line.startswith((texts.NOT_WALKED_MARK, texts.LEFT_OUT_MARK))]
        self.assertEqual(details, [texts.NOT_WALKED_UNREADABLE.format("zu")], result.describe())


@unittest.skipIf(is_windows(), "POSIX permissions")
class FixedDirectoryTest(FaultTestCase):
    """Files whose directory does not let the program delete them: one it may not write to, and, as root
    can give a directory and a file to others, a sticky one of someone else's."""

    def check(self, delete: int) -> None:
        periods = populate(self.box)
        one = date_text(days_ago(1))
        sticky = os.geteuid() == 0
        extra = ["fest/x.txt", "geteilt/fremd.txt", "geteilt/eigen.txt"] if sticky else ["fest/x.txt"]
        for rel in extra:
            self.box.file(rel, content_of(rel), days_ago(1))
        prefix = self.unprivileged()
        if sticky:
            shared = os.path.join(self.box.tree, "geteilt")
            os.chown(shared, 0, 0)
            os.chmod(shared, 0o1777)
            os.chown(os.path.join(shared, "fremd.txt"), 0, 0)
        fixed = os.path.join(self.box.tree, "fest")
        os.chmod(fixed, 0o555)
        self.addCleanup(os.chmod, fixed, 0o755)
        before = {rel: content_of(rel) for rel in self.box.tree_files()}
        result = self.run_program([f"x={delete}", "sh", "-c", "tar -cf ../$2.tar -T $1"], prefix=prefix)
        self.guard_midnight()
        self.assertSlept(result)
        kept = [rel for rel in extra if rel != "geteilt/eigen.txt"]
        packed = {d: dict(files) for d, files in periods.items()}
        packed[one].update({rel: content_of(rel) for rel in extra if delete == 0 or rel not in kept})
        for date, files in packed.items():
            self.assertEqual(tar_members(os.path.join(self.box.base, date + ".tar")), files)
        named = [line for line in passes.lines_of(result) if line.startswith(texts.LEFT_OUT_MARK)]
        if delete:
            self.assertEqual(sorted(named), sorted(DIRECTORY_FIXED.format(rel) for rel in kept))
            self.assertTreeHolds({rel: content_of(rel) for rel in [*passes.TODAY_FILES, *kept]})
        else:
            self.assertEqual(named, [])
            self.assertTreeHolds(before)

    def test_with_x1_they_are_left_out_and_named(self):
        self.check(1)

    def test_with_x0_they_are_packed(self):
        self.check(0)


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class ChangeAfterWalkTest(FaultTestCase):

    def test_a_listed_file_that_vanished_or_changed_before_deletion(self):
        periods = populate(self.box)
        one, three = date_text(days_ago(1)), date_text(days_ago(3))
        # After archiving: a.txt goes, sub/b.bin is written again, a directory takes the place of sub/deep/c.txt.
        sabotage = (f"case $2 in {one}) rm a.txt && touch sub/b.bin;; "
                    f"{three}) rm sub/deep/c.txt && mkdir sub/deep/c.txt;; esac")
        result = self.run_program(["x=1", "sh", "-c", f"tar -cf ../$2.tar -T $1 && {sabotage}"])
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(dict(passes.results(result)), {d: 0 for d in periods})
        for date, files in periods.items():
            self.assertEqual(tar_members(os.path.join(self.box.base, date + ".tar")), files)
        left = {rel: content_of(rel) for rel in [*passes.TODAY_FILES, "sub/b.bin"]}
        self.assertTreeHolds(left)
        self.assertTrue(os.path.isdir(os.path.join(self.box.tree, "sub/deep/c.txt")))
        self.assertEqual(self.box.list_directories(), [])
        for line in [KEPT_GONE.format("a.txt"), KEPT_CHANGED.format("sub/b.bin"), KEPT_CHANGED.format("sub/deep/c.txt")]:
            self.assertEqual(result.text.count(line), 1, result.describe())

    def test_kept_files_are_named_but_not_those_of_a_failed_job(self):
        periods = populate(self.box)
        one, ten = date_text(days_ago(1)), date_text(days_ago(10))
        # After archiving: a.txt goes, sub/b.bin grows; the job of d.log fails after it grew too.
        sabotage = (f"case $2 in {one}) rm a.txt && printf more >> sub/b.bin;; "
                    f"{ten}) printf more >> d.log; exit 1;; esac")
        result = self.run_program(["x=1", "sh", "-c", f"tar -cf ../$2.tar -T $1 && {sabotage}"])
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        self.assertEqual(dict(passes.results(result)), {d: 1 if d == ten else 0 for d in periods})
        for date, files in periods.items():
            self.assertEqual(tar_members(os.path.join(self.box.base, date + ".tar")), files)
        left = {rel: content_of(rel) for rel in passes.TODAY_FILES}
        left.update({"sub/b.bin": content_of("sub/b.bin") + b"more", "d.log": content_of("d.log") + b"more"})
        self.assertTreeHolds(left)
        kept = [line for line in passes.lines_of(result) if line.startswith(texts.KEPT_MARK)]
        self.assertEqual(sorted(kept), sorted([KEPT_GONE.format("a.txt"), KEPT_CHANGED.format("sub/b.bin")]))


    def test_a_refused_deletion_is_named(self):
        periods = populate(self.box)
        one = date_text(days_ago(1))
        self.box.file("fest/x.txt", content_of("fest/x.txt"), days_ago(1))
        prefix = self.unprivileged()
        fixed = os.path.join(self.box.tree, "fest")
        self.addCleanup(os.chmod, fixed, 0o755)
        # After archiving, the directory stops letting anyone delete in it.
        sabotage = f"case $2 in {one}) chmod a-w fest;; esac"
        result = self.run_program(["x=1", "sh", "-c", f"tar -cf ../$2.tar -T $1 && {sabotage}"], prefix=prefix)
        self.guard_midnight()
        self.assertSlept(result)
        self.assertIn("fest/x.txt", tar_members(os.path.join(self.box.base, one + ".tar")))
        self.assertTrue(os.path.exists(os.path.join(fixed, "x.txt")))
        kept = [line for line in passes.lines_of(result) if line.startswith(texts.KEPT_MARK)]
        self.assertEqual(kept, [texts.KEPT_NOT_DELETED.format(errno.EACCES, "fest/x.txt")])


@unittest.skipIf(is_windows(), "POSIX links")
class ProbeLinkTest(FaultTestCase):

    def test_c1_takes_links_as_themselves(self):
        # Links to a file held open for writing, to a FIFO and to a directory, all outside the tree.
        outside = os.path.join(self.box.base, "draussen")
        os.mkdir(outside)
        busy = os.path.join(outside, "busy.log")
        with open(busy, "wb") as f:
            f.write(b"busy")
        os.mkfifo(os.path.join(outside, "fifo"))
        moment = days_ago(2)
        self.box.file("a.txt", "a", moment)
        links = {"zu-busy": busy, "zu-fifo": os.path.join(outside, "fifo"), "zu-ordner": outside}
        for name, target in links.items():
            os.symlink(target, os.path.join(self.box.tree, name))
            os.utime(os.path.join(self.box.tree, name), (moment, moment), follow_symlinks=False)
        with open(busy, "ab") as writer:
            result = self.run_program(["c=1", "x=1", "tar", "-cf", "../$2.tar", "-T", "$1"], time_limit=60)
            self.guard_midnight()
            self.assertSlept(result)
        with tarfile.open(os.path.join(self.box.base, date_text(moment) + ".tar")) as archive:
            members = {m.name: m for m in archive.getmembers()}
        self.assertEqual(sorted(members), sorted(["a.txt", *links]))
        for name, target in links.items():
            self.assertTrue(members[name].issym(), name)
            self.assertEqual(members[name].linkname, target)
        self.assertEqual(os.listdir(self.box.tree), [], "the links went, never their targets")
        self.assertEqual(passes.read_bytes(busy), b"busy")
        self.assertTrue(os.path.exists(os.path.join(outside, "fifo")))


class Mover(threading.Thread):
    """Moves files and directories to names never used before and adds back-dated files, until stopped.

    No path is ever used twice, so whatever stands at a listed path when the program deletes it is
    what the packer found there.
    """

    def __init__(self, tree: str, contents: dict[bytes, str], rng: random.Random) -> None:
        super().__init__(daemon=True)
        self.tree = tree
        self.contents = contents  # content -> date text of its last write
        self.rng = rng
        self.stop = threading.Event()
        self.moves = 0
        self.fresh = 0

    def name(self, stem: str) -> str:
        self.fresh += 1
        return f"{stem}-neu{self.fresh}"

    def run(self) -> None:
        while not self.stop.is_set():
            directories = [os.path.join(self.tree, d) for d in os.listdir(self.tree) if d.startswith("d")]
            if not directories:
                continue
            directory = self.rng.choice(directories)
            try:
                action = self.rng.random()
                if action < 0.05:
                    os.rename(directory, os.path.join(self.tree, self.name(os.path.basename(directory))))
                elif action < 0.25:
                    content = os.urandom(16).hex().encode()
                    moment = days_ago(self.rng.randint(1, 4))
                    path = os.path.join(directory, self.name("angelegt"))
                    with open(path, "wb") as f:
                        f.write(content)
                    os.utime(path, (moment, moment))
                    self.contents[content] = date_text(moment)
                else:
                    names = os.listdir(directory)
                    if names:
                        old = self.rng.choice(names)
                        os.rename(os.path.join(directory, old), os.path.join(directory, self.name(old)))
                self.moves += 1
            except FileNotFoundError:
                pass  # the program deleted it, or the directory moved meanwhile


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class TreeChangedDuringPassTest(FaultTestCase):

    def test_moves_and_new_files_during_the_pass_lose_nothing(self):
        rng = random.Random(6)
        contents: dict[bytes, str] = {}
        for d in range(20):
            for f in range(150):
                rel = f"d{d:02}/f{f:03}.txt"
                moment = days_ago(rng.randint(1, 4))
                self.box.file(rel, content_of(rel), moment)
                contents[content_of(rel)] = date_text(moment)
        today = {"heute/h.txt": content_of("heute/h.txt")}
        self.box.file("heute/h.txt", today["heute/h.txt"], time.time())

        mover = Mover(self.box.tree, contents, rng)
        mover.start()
        try:
            # The probe (c=1) slows the walk, so that the moves meet it.
            result = self.run_program(["c=1", "x=1", "sh", "-c", "tar --ignore-failed-read -cf ../$2.tar -T $1"],
                                      time_limit=120)
        finally:
            mover.stop.set()
            mover.join(10)
        self.guard_midnight()
        self.assertTrue(result.slept or result.exit_code == 2, result.describe())
        self.assertGreater(mover.moves, 0)

        standing: set[bytes] = set()
        for rel in self.box.tree_files():
            standing.add(passes.read_bytes(os.path.join(self.box.tree, rel)))
        archived: set[bytes] = set()
        for name in os.listdir(self.box.base):
            if name.endswith(".tar"):
                for member, content in tar_members(os.path.join(self.box.base, name)).items():
                    self.assertEqual(contents.get(content), name[:-4], f"{member} in its own period's archive")
                    archived.add(content)
        lost = [content for content in contents if content not in standing and content not in archived]
        self.assertEqual(lost, [], "every file stands or is archived")
        self.assertEqual(passes.read_bytes(os.path.join(self.box.tree, "heute/h.txt")), today["heute/h.txt"])
        self.assertGreater(len(archived), 0, "the pass packed something")


if __name__ == "__main__":
    unittest.main()
