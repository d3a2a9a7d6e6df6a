"""One odd entry of each kind in a tree, with each recommended packer setup: the pass ends, never fails,
names each entry it leaves out once, and packs every other file."""

from __future__ import annotations

import os
import shutil
import socket
import tarfile
import tempfile
import unittest
import zipfile

import harness
import passes
from harness import days_ago, is_windows
from passes import date_text
from texts import LEFT_OUT, opening

FAR_FUTURE = 1_000_000_000_000  # after the year 30827; tmpfs keeps such a time, ext4 clamps it

SEVEN_ZIP = ["p=/", "w=LF", "x=1", "y=65001", "7za", "u", "$2.zip", "-scsUTF-8", "-spd", "-i@$1"]
ZIP = ["x=1", "sh", "-c", "zip -q -y $2.zip -@ < $1"]
TAR = ["x=1", "tar", "-cf", "$2.tar", "--verbatim-files-from", "-T", "$1"]


def tools(*names: str):
    missing = [n for n in names if shutil.which(n) is None]
    return unittest.skipIf(missing, f"not installed: {' '.join(missing)}")


def tar_names(path: str) -> set[bytes]:
    with tarfile.open(path, encoding="utf-8", errors="surrogateescape") as archive:
        return {os.fsencode(m.name) for m in archive.getmembers() if not m.isdir()}


def zip_names(path: str) -> set[bytes]:
    with zipfile.ZipFile(path) as archive:
        return {i.filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437") for i in archive.infolist()
                if not i.filename.endswith("/")}


def set_up_in_memory(set_up) -> None:
    """Runs a sandbox's set-up in /dev/shm where there is one: a tree where a far-future time stays what it was set to."""
    saved = tempfile.tempdir
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        tempfile.tempdir = "/dev/shm"
    try:
        set_up()
    finally:
        tempfile.tempdir = saved


@unittest.skipIf(is_windows(), "FIFOs, sockets and byte names of a POSIX file system")
class OddEntriesTest(passes.PassTestCase):

    def setUp(self) -> None:
        set_up_in_memory(super().setUp)
        self.past = days_ago(2)
        tree = os.fsencode(self.box.tree)
        self.plain = {b"a.txt", b"sub/b.txt"}
        for name in self.plain:
            self.box.file(os.fsdecode(name), name, self.past)
        self.odd_name = b"kaputt\xff.txt"
        self.at(self.odd_name, b"not UTF-8")
        self.at(b"zeile\nzwei.txt", b"a line feed")
        self.future_kept = False
        future = self.at(b"zukunft.txt", b"far future")
        try:
            os.utime(future, (FAR_FUTURE, FAR_FUTURE))
            self.future_kept = os.stat(future).st_mtime == FAR_FUTURE
        except OSError:
            pass
        os.mkfifo(os.path.join(tree, b"fifo"))
        with socket.socket(socket.AF_UNIX) as sock:
            sock.bind(os.path.join(self.box.tree, "socket"))
        outside = os.path.join(self.box.base, "outside.fifo")
        os.mkfifo(outside)
        os.symlink(outside, os.path.join(self.box.tree, "link-to-fifo"))
        for name in ["fifo", "socket", "link-to-fifo"]:
            os.utime(os.path.join(self.box.tree, name), (self.past, self.past), follow_symlinks=False)

    def at(self, name: bytes, content: bytes) -> bytes:
        path = os.path.join(os.fsencode(self.box.tree), name)
        with open(path, "wb") as f:
            f.write(content)
        os.utime(path, (self.past, self.past))
        return path

    def check(self, args: list[str], suffix: str, names, utf8_list: bool) -> None:
        result = self.run_program(args, time_limit=60)
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(dict(passes.results(result)), {date_text(self.past): 0}, result.describe())
        left_out = {b"fifo", b"socket", b"zeile\nzwei.txt"}
        if self.future_kept:
            left_out.add(b"zukunft.txt")
        if utf8_list:
            left_out.add(self.odd_name)
        self.assertEqual(result.text.count(opening(LEFT_OUT)), len(left_out), result.describe())
        for name in left_out - {b"zeile\nzwei.txt", self.odd_name}:
            self.assertIn(LEFT_OUT.format(name.decode()), result.text)
        archive = os.path.join(self.box.tree, date_text(self.past) + suffix)
        packed = self.plain | {b"link-to-fifo"} | ({b"zukunft.txt"} if not self.future_kept else set())
        if not utf8_list:
            packed.add(self.odd_name)
        self.assertEqual(names(archive), packed)
        # What was packed is gone; what was left out stays.
        left = {os.fsencode(p) for p in self.box.tree_files()}
        left |= {n for n in [b"fifo", b"socket", b"link-to-fifo"] if os.path.lexists(os.path.join(
            os.fsencode(self.box.tree), n))}
        self.assertEqual(left, left_out | {os.fsencode(date_text(self.past) + suffix)})

    @tools("7za")
    def test_sevenzip(self):
        self.check(SEVEN_ZIP, ".zip", zip_names, utf8_list=True)

    @tools("zip")
    def test_zip(self):
        self.check(ZIP, ".zip", zip_names, utf8_list=False)

    @tools("tar")
    def test_tar(self):
        self.check(TAR, ".tar", tar_names, utf8_list=False)

    @tools("7za")
    def test_sevenzip_with_the_probe_open(self):
        # The probe must neither block on the FIFO behind the link nor take the link for its target.
        result = self.run_program(["c=1", *SEVEN_ZIP], time_limit=60)
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(dict(passes.results(result)), {date_text(self.past): 0})
        for name in self.plain:
            self.assertFalse(os.path.exists(os.path.join(os.fsencode(self.box.tree), name)), name)
        self.assertTrue(os.path.exists(os.path.join(self.box.base, "outside.fifo")))


@unittest.skipIf(not is_windows(), "the Windows program's times")
class FarFutureUnderWineTest(passes.PassTestCase):

    def setUp(self) -> None:
        set_up_in_memory(super().setUp)

    def test_a_time_after_the_year_30827_is_left_out_and_named(self):
        past = days_ago(2)
        self.box.file("plain.txt", "plain", past)
        future = self.box.file("zukunft.txt", "far future", past)
        os.utime(future, (FAR_FUTURE, FAR_FUTURE))
        if os.stat(future).st_mtime != FAR_FUTURE:
            self.skipTest("this file system does not keep such a time")
        out = os.path.join(self.box.base, "out")
        os.mkdir(out)
        result = self.run_program(["x=1", "cmd", "/c", f"type $1 > {harness.windows_path(out)}\\$2.lst"])
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(dict(passes.results(result)), {date_text(past): 0})
        self.assertEqual(result.text.count(opening(LEFT_OUT)), 1)
        self.assertIn(LEFT_OUT.format("zukunft.txt"), result.text)
        self.assertEqual(passes.read_bytes(os.path.join(out, date_text(past) + ".lst")), b"plain.txt\r\n")
        self.assertEqual(self.box.tree_files(), ["zukunft.txt"])


if __name__ == "__main__":
    unittest.main()
