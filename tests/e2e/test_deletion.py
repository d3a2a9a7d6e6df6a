"""Deletion across what a night brings: files that change while their packer runs, names a code page
or the system reads as another file, write-protected files, and the flush before the first check."""

from __future__ import annotations

import os
import shutil
import stat
import subprocess
import tarfile
import time
import unittest

import flush_hook
import harness
import passes
import texts
from harness import days_ago, is_windows, windows_path
from passes import content_of, date_text
from texts import KEPT_CHANGED, LEFT_OUT, WRITE_PROTECTED


def tools(*names: str):
    missing = [n for n in names if shutil.which(n) is None]
    return unittest.skipIf(missing, f"not installed: {' '.join(missing)}")


def tar_members(path: str) -> dict[bytes, bytes]:
    with tarfile.open(path, encoding="utf-8", errors="surrogateescape") as archive:
        return {os.fsencode(m.name): archive.extractfile(m).read() for m in archive.getmembers() if m.isfile()}


TAR = ["tar", "-cf", "$2.tar", "--verbatim-files-from", "-T", "$1"]


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class ChangedWhilePackingTest(passes.PassTestCase):
    """A packer wrapper changes files after tar has read them, before the program deletes."""

    def wrapper(self, body: str) -> str:
        path = os.path.join(self.box.base, "pack.sh")
        with open(path, "w") as f:
            f.write('#!/bin/sh\n# $1: date text, $2: list file\n'
                    'tar -cf "$1.tar" --verbatim-files-from -T "$2" || exit $?\n' + body)
        os.chmod(path, 0o755)
        return path

    @tools("tar")
    def test_appended_replaced_and_rewritten_files_stay(self):
        past = days_ago(2)
        day = date_text(past)
        today = passes.today_text()
        names = ["appended.txt", "replaced.txt", "rewritten.txt", "unchanged.txt"]
        for name in names:
            self.box.file(name, content_of(name), past)
        self.box.file("today.log", "first line\n", time.time())
        script = self.wrapper(
            f'if [ "$1" = {day} ]; then\n'
            # Appended, its time put back; replaced by mv/cp -p/rsync -a; rewritten with size and time put back.
            f'  printf more >> appended.txt; touch -r unchanged.txt appended.txt\n'
            f'  head -c $(wc -c < replaced.txt) /dev/zero > new.tmp\n'
            f'  touch -r replaced.txt new.tmp; mv new.tmp replaced.txt\n'
            f'  sleep 0.05; head -c $(wc -c < rewritten.txt) /dev/zero > x.tmp; cat x.tmp > rewritten.txt; rm x.tmp\n'
            f'  touch -r unchanged.txt rewritten.txt\n'
            f'fi\n'
            f'if [ "$1" = {today} ]; then printf "second line\\n" >> today.log; fi\n')
        result = self.run_program(["j=1", "x=1", script, "$2", "$1"])
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(dict(passes.results(result)), {day: 0, today: 0})
        packed = tar_members(os.path.join(self.box.tree, day + ".tar"))
        self.assertEqual(packed, {n.encode(): content_of(n) for n in names})
        self.assertEqual(tar_members(os.path.join(self.box.tree, today + ".tar")), {b"today.log": b"first line\n"})
        left = set(self.box.tree_files())
        self.assertEqual(left, {"appended.txt", "replaced.txt", "rewritten.txt", "today.log", day + ".tar",
                                today + ".tar"})
        for name in ["appended.txt", "replaced.txt", "rewritten.txt"]:
            self.assertNotEqual(passes.read_bytes(os.path.join(self.box.tree, name)), content_of(name), name)
        self.assertEqual(passes.read_bytes(os.path.join(self.box.tree, "today.log")), b"first line\nsecond line\n")


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class NamesAndRightsTest(passes.PassTestCase):

    @tools("tar")
    def test_tar_with_a_code_page_lists_each_name_as_its_bytes(self):
        # With y=437 the line of "ä" would be the byte 0x84, which tar takes for the file of that name.
        past = days_ago(2)
        tree = os.fsencode(self.box.tree)
        files = {"ä".encode(): b"umlaut", b"\x84": b"byte 0x84"}
        for name, content in files.items():
            with open(os.path.join(tree, name), "wb") as f:
                f.write(content)
            os.utime(os.path.join(tree, name), (past, past))
        result = self.run_program(["y=437", "x=1", *TAR])
        self.guard_midnight()
        self.assertSlept(result)
        self.assertIn(texts.REPORT_LINES["y"].format(1), result.text)
        archive = os.path.join(self.box.tree, date_text(past) + ".tar")
        self.assertEqual(tar_members(archive), files)
        self.assertEqual(self.box.tree_files(), [date_text(past) + ".tar"])

    def check_write_protected(self, delete: int) -> None:
        past = days_ago(2)
        names = ["protected.txt", "plain.txt"]
        for name in names:
            self.box.file(name, content_of(name), past)
        protected = os.path.join(self.box.tree, "protected.txt")
        os.chmod(protected, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        self.addCleanup(os.chmod, protected, stat.S_IRUSR | stat.S_IWUSR)
        result = self.run_program([f"x={delete}", *TAR])
        self.guard_midnight()
        self.assertSlept(result)
        archive = date_text(past) + ".tar"
        packed = tar_members(os.path.join(self.box.tree, archive))
        if delete:
            # It would stay and be packed again every night: left out whole, and named.
            self.assertEqual(packed, {b"plain.txt": content_of("plain.txt")})
            self.assertEqual(result.text.count(WRITE_PROTECTED.format("protected.txt")), 1, result.describe())
            self.assertRegex(result.text, texts.pattern(texts.STATISTICS_LINE, date_text(past), "1"))
            self.assertEqual(self.box.tree_files(), [archive, "protected.txt"])
        else:
            self.assertEqual(packed, {n.encode(): content_of(n) for n in names})
            self.assertNotIn(texts.LEFT_OUT_MARK, result.text)
            self.assertEqual(self.box.tree_files(), [archive, *sorted(names)])
        self.assertEqual(passes.read_bytes(protected), content_of("protected.txt"))

    @tools("tar")
    def test_write_protected_files_are_left_out_and_named_with_x1(self):
        self.check_write_protected(1)

    @tools("tar")
    def test_write_protected_files_are_packed_and_stay_with_x0(self):
        self.check_write_protected(0)

    @tools("tar")
    def test_a_file_replaced_while_the_flush_runs_stays(self):
        if not flush_hook.available():
            self.skipTest("no flush hook in this build")
        past = days_ago(2)
        names = ["replaced.txt", "plain.txt"]
        for name in names:
            self.box.file(name, content_of(name), past)
        # As rsync does it: the new version beside it, the old time put back, renamed over it.
        new = os.path.join(self.box.base, "neu")
        swap = (f"head -c $(wc -c < replaced.txt) /dev/zero > {new} && touch -r replaced.txt {new} && "
                f"mv -f {new} replaced.txt")
        result = self.run_program(["x=1", *TAR], env=flush_hook.environment(on_flush=swap, delay=0.2))
        self.guard_midnight()
        self.assertSlept(result)
        archive = date_text(past) + ".tar"
        self.assertEqual(tar_members(os.path.join(self.box.tree, archive)),
                         {n.encode(): content_of(n) for n in names})
        self.assertEqual(self.box.tree_files(), [archive, "replaced.txt"])
        self.assertEqual(passes.read_bytes(os.path.join(self.box.tree, "replaced.txt")),
                         bytes(len(content_of("replaced.txt"))))
        self.assertIn(KEPT_CHANGED.format("replaced.txt"), result.text)

    @tools("tar", "strace")
    def test_the_disk_is_flushed_after_the_packers_and_before_the_first_deletion(self):
        passes.populate(self.box)
        trace = os.path.join(self.box.base, "trace")
        probe = subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("strace cannot trace here")
        result = self.run_program(["x=1", *TAR], prefix=["strace", "-f", "-o", trace, "-e",
                                                          "trace=sync,unlinkat,unlink,execve", "-e", "signal=none"])
        self.guard_midnight()
        self.assertSlept(result)
        with open(trace, encoding="utf-8", errors="replace") as f:
            events = f.read().splitlines()
        program = events[0].split()[0]
        mine = [e for e in events if e.split()[0] == program]
        packers = {e.split()[0] for e in events if "execve(" in e and "tar" in e.split("execve(")[1][:40]}
        self.assertTrue(packers, "tar ran")
        syncs = [i for i, e in enumerate(events) if e.split()[0] == program and "sync()" in e]
        self.assertEqual(len(syncs), 1, "\n".join(mine))
        last_exit = max(i for i, e in enumerate(events) if e.split()[0] in packers and "+++ exited" in e)
        first_deletion = min(i for i, e in enumerate(events) if e.split()[0] == program and "a.txt" in e
                             and "unlink" in e)
        self.assertLess(last_exit, syncs[0])
        self.assertLess(syncs[0], first_deletion)

    def kept_lists(self, delete: int) -> dict[str, bytes]:
        passes.populate(self.box)
        result = self.run_program(["k=1", f"x={delete}", "tar", "-cf", "$2.tar", "-T", "$1"])
        self.guard_midnight()
        self.assertSlept(result)
        (kept,) = self.box.lists(identities=True).values()
        # Kept lists stay what the packer read.
        for name, data in kept.items():
            if not name.endswith(harness.IDENTITY_SUFFIX):
                self.assertTrue(data.endswith(b"\n"))
                self.assertNotIn(b"\0", data)
        return kept

    @tools("tar")
    def test_kept_lists_keep_their_identities_beside_them(self):
        kept = self.kept_lists(1)
        self.assertEqual(sorted(n for n in kept if n.endswith(harness.IDENTITY_SUFFIX)),
                         sorted(n + harness.IDENTITY_SUFFIX for n in kept if not n.endswith(harness.IDENTITY_SUFFIX)))

    @tools("tar")
    def test_without_deletion_no_identities_are_written(self):
        kept = self.kept_lists(0)
        self.assertEqual(sorted(kept), sorted({date_text(days_ago(d)) for d in passes.PAST_FILES.values()}))


@unittest.skipIf(not is_windows(), "Win32 path handling")
class WindowsNamesTest(passes.PassTestCase):

    def test_a_name_ending_in_a_dot_is_left_out_and_its_namesake_stays(self):
        # "x.zip." would name "x.zip" to Win32 path handling: the list would hold one, deletion take the other.
        past = days_ago(2)
        self.box.file("x.zip", "the excluded archive", past)
        self.box.file("x.zip.", "a Unix name", past)
        self.box.file("dir. /inner.txt", "below a name ending in a blank", past)
        self.box.file("plain.txt", "plain", past)
        out = os.path.join(self.box.base, "out")
        os.mkdir(out)
        result = self.run_program(["x=1", "cmd", "/c", f"type $1 > {windows_path(out)}\\$2.lst"])
        self.guard_midnight()
        self.assertSlept(result)
        self.assertIn(LEFT_OUT.format("x.zip."), result.text)
        self.assertIn(LEFT_OUT.format("dir. "), result.text)
        self.assertEqual(passes.read_bytes(os.path.join(out, date_text(past) + ".lst")), b"plain.txt\r\n")
        self.assertEqual(self.box.tree_files(), ["dir. /inner.txt", "x.zip", "x.zip."])

    def test_a_read_only_file_is_left_out_named_and_stays(self):
        past = days_ago(2)
        self.box.file("read-only.txt", "kept", past)
        self.box.file("plain.txt", "gone", past)
        protected = os.path.join(self.box.tree, "read-only.txt")
        os.chmod(protected, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        self.addCleanup(os.chmod, protected, stat.S_IRUSR | stat.S_IWUSR)
        out = os.path.join(self.box.base, "out")
        os.mkdir(out)
        result = self.run_program(["x=1", "cmd", "/c", f"type $1 > {windows_path(out)}\\$2.lst"])
        self.guard_midnight()
        self.assertSlept(result)
        listed = passes.read_bytes(os.path.join(out, date_text(past) + ".lst"))
        self.assertEqual(listed, b"plain.txt\r\n")
        self.assertIn(WRITE_PROTECTED.format("read-only.txt"), result.text)
        self.assertEqual(self.box.tree_files(), ["read-only.txt"])


if __name__ == "__main__":
    unittest.main()
