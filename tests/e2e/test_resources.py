"""A pass under a tight descriptor limit: a backlog of periods still lists and deletes every file.

The packer copies each list out, so that what the lists held is seen, not only what stayed.
"""

from __future__ import annotations

import errno
import os
import re
import shutil
import sys
import unittest

import passes
from harness import days_ago, is_windows
from passes import content_of, date_text
from test_packers import tar_members, tools
from texts import KEPT_MARK, LEFT_OUT_MARK, LIST_UNREADABLE, NOT_PROBED, NOT_WALKED, NOT_WALKED_MARK, pattern

DETAIL_STARTS = (NOT_WALKED_MARK, LEFT_OUT_MARK)

HOLDING = """import os, resource, sys
limit, held = int(sys.argv[1]), int(sys.argv[2])
resource.setrlimit(resource.RLIMIT_NOFILE, (limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
for _ in range(held):
    os.set_inheritable(os.open(os.devnull, os.O_RDONLY), True)
os.execvp(sys.argv[3], sys.argv[3:])
"""


def limited(descriptors: int, held: int = 0) -> list[str]:
    """The prefix that runs the program with a soft limit of that many descriptors, `held` of them
    already taken by descriptors it inherits."""
    if held == 0:
        return ["sh", "-c", f'ulimit -n {descriptors} && exec "$@"', "sh"]
    return [sys.executable, "-c", HOLDING, str(descriptors), str(held)]


@unittest.skipIf(is_windows(), "descriptor limits of the POSIX program")
class DescriptorLimitTest(passes.PassTestCase):

    def make(self, relpath: str, moment: float) -> str:
        path = os.path.join(self.box.tree, relpath)
        open(path, "wb").close()
        os.utime(path, (moment, moment))
        return date_text(moment)

    def run_copying(self, descriptors: int, probe: int) -> tuple[passes.harness.Result, dict[str, set[str]]]:
        """One pass that copies each list to got/<date>; gives what each list named."""
        got = os.path.join(self.box.base, "got")
        os.mkdir(got)
        try:
            result = self.run_program([f"c={probe}", "cp", "$1", "../got/$2"], prefix=limited(descriptors))
            listed = {}
            for name in os.listdir(got):
                with open(os.path.join(got, name), encoding="utf-8") as f:
                    listed[name] = set(f.read().splitlines())
        finally:
            for name in os.listdir(got):
                os.remove(os.path.join(got, name))
            os.rmdir(got)
        return result, listed

    def detail_lines(self, result: passes.harness.Result) -> list[str]:
        return [line for line in passes.lines_of(result) if line.startswith(DETAIL_STARTS)]

    def test_a_backlog_of_periods_lists_every_file(self):
        # 3,000 periods, ten times the files: 300 at the top, 100 in each of 300 directories,
        # every directory's files spread over its own run of periods.
        periods = 3000
        expected: dict[str, set[str]] = {}
        count = 0

        def add(relpath: str) -> None:
            nonlocal count
            expected.setdefault(self.make(relpath, days_ago(1 + count % periods)), set()).add(relpath)
            count += 1

        for i in range(300):
            add(f"r{i:03}.txt")
        for d in range(300):
            os.mkdir(os.path.join(self.box.tree, f"d{d:03}"))
            for f in range(100):
                add(f"d{d:03}/f{f:03}.txt")
        self.assertEqual(len(expected), periods)
        for descriptors, probe in ((256, 0), (256, 1), (1024, 1)):
            with self.subTest(descriptors=descriptors, probe=probe):
                result, listed = self.run_copying(descriptors, probe)
                self.guard_midnight()
                self.assertSlept(result)
                self.assertEqual(self.detail_lines(result), [])
                self.assertEqual(sum(len(files) for files in listed.values()), count)
                self.assertEqual(listed, expected)
                self.assertEqual(dict(passes.statistics(result)), {d: len(f) for d, f in expected.items()})

    def test_what_cannot_be_asked_even_after_making_room_is_named(self):
        # A chain of directories deeper than the limit leaves descriptors: the list files give
        # theirs up, the walk goes deeper, and where it can go no further it says so.
        moments = [days_ago(days) for days in (1, 2, 3, 4)]
        top = {f"oben{i}.txt": self.make(f"oben{i}.txt", moment) for i, moment in enumerate(moments)}
        chain = []
        directory = ""
        for level in range(60):
            directory += "a/"
            os.mkdir(os.path.join(self.box.tree, directory))
            relpath = f"{directory}f{level}.txt"
            chain.append((relpath, self.make(relpath, moments[level % 4])))
        for probe in (0, 1):
            with self.subTest(probe=probe):
                result, listed = self.run_copying(32, probe)
                self.guard_midnight()
                self.assertSlept(result)
                details = self.detail_lines(result)
                not_walked = [line for line in details if line.startswith(NOT_WALKED_MARK)]
                self.assertEqual(len(not_walked), 1, result.describe())
                depth = next(level for level in range(1, 61)
                             if not_walked[0] == NOT_WALKED.format(errno.EMFILE, "a/" * (level - 1) + "a"))
                self.assertGreater(depth, 32 - 3 - 8, "deeper than the list files left room for")
                named = {line for line in details if line.startswith(LEFT_OUT_MARK)}
                seen = set().union(*listed.values())
                for relpath, date in top.items():
                    self.assertIn(relpath, listed[date])
                for level, (relpath, date) in enumerate(chain, start=1):
                    in_list = relpath in listed.get(date, set())
                    was_named = NOT_PROBED.format(errno.EMFILE, relpath) in named
                    if level >= depth:
                        self.assertFalse(in_list or was_named, relpath)
                    else:
                        self.assertTrue(in_list != was_named, f"{relpath}: listed or named, once\n{result.describe()}")
                self.assertEqual(len(named), len(details) - 1, "no other detail line")
                self.assertLessEqual(len(seen), len(chain) + len(top))



@unittest.skipIf(is_windows(), "descriptor limits of the POSIX program")
class DeletionUnderALimitTest(passes.PassTestCase):
    """Deletion reads as many lists together as the descriptors there are hold."""

    def make_days(self, depth: int) -> dict[str, dict[str, bytes]]:
        """400 files over 200 days along a chain of directories `depth` deep: {date text: {relpath: content}}."""
        expected: dict[str, dict[str, bytes]] = {}
        for i in range(400):
            relpath = "t/" + "d/" * (i % depth) + f"f{i:03}.txt"
            moment = days_ago(1 + i % 200)
            self.box.file(relpath, content_of(relpath), moment)
            expected.setdefault(date_text(moment), {})[relpath] = content_of(relpath)
        return expected

    @tools("tar")
    def test_every_archived_file_is_deleted(self):
        archives = os.path.join(self.box.base, "archives")
        tar = ["x=1", "tar", "-cf", "../archives/$2.tar", "--verbatim-files-from", "-T", "$1"]
        # 40 deep: more directories than the descriptors left beside the lists read together.
        # 40 held: inherited descriptors leave fewer than the limit promises.
        for descriptors, held, depth in ((48, 0, 40), (64, 0, 40), (64, 40, 10)):
            with self.subTest(descriptors=descriptors, held=held):
                for leftover in (archives, os.path.join(self.box.tree, "t")):
                    shutil.rmtree(leftover, ignore_errors=True)
                os.mkdir(archives)
                expected = self.make_days(depth)
                self.assertEqual(len(expected), 200)
                result = self.run_program(tar, prefix=limited(descriptors, held))
                self.guard_midnight()
                self.assertSlept(result)
                self.assertEqual(dict(passes.results(result)), {date: 0 for date in expected})
                kept = [line for line in passes.lines_of(result)
                        if line.startswith(KEPT_MARK) or re.fullmatch(pattern(LIST_UNREADABLE), line)]
                self.assertEqual(kept, [], result.describe())
                self.assertEqual(sorted(os.listdir(archives)), sorted(date + ".tar" for date in expected))
                for date, files in expected.items():
                    self.assertEqual(tar_members(os.path.join(archives, date + ".tar")), files, date)
                self.assertEqual(self.box.tree_files(), [])

if __name__ == "__main__":
    unittest.main()
