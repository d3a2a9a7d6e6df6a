"""Whole passes of the POSIX program with real packers, packer faults and the daily cycle."""

from __future__ import annotations

import datetime as _dt
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

import harness
import passes
import texts
from harness import ZONE, days_ago, is_windows
from passes import FAKETIME_LIBRARY, content_of, date_text, populate


def tools(*names: str):
    missing = [n for n in names if shutil.which(n) is None]
    return unittest.skipIf(missing, f"not installed: {' '.join(missing)}")


def tar_members(path: str) -> dict[str, bytes]:
    with tarfile.open(path) as archive:
        return {m.name: archive.extractfile(m).read() for m in archive.getmembers() if m.isfile()}


def zip_members(path: str) -> dict[str, bytes]:
    with zipfile.ZipFile(path) as archive:
        found = {}
        for info in archive.infolist():
            name = info.filename
            if not info.flag_bits & 0x800:  # names without the UTF-8 flag hold the bytes as given
                name = name.encode("cp437").decode("utf-8")
            if not name.endswith("/"):
                found[name] = archive.read(info)
        return found


def sevenzip_members(path: str) -> dict[str, bytes]:
    """What 7-Zip itself extracts from the archive."""
    with tempfile.TemporaryDirectory() as into:
        subprocess.run(["7za", "x", "-y", f"-o{into}", path], check=True, stdout=subprocess.DEVNULL, timeout=60)
        return passes.files_below(into)


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class RealPackerTest(passes.PassTestCase):
    """The usage text's examples and zip: every past period becomes one archive of exactly its files."""

    def check_archived(self, result: harness.Result, periods: dict[str, dict[str, bytes]], suffix: str,
                       members) -> None:
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(sorted(d for d, _ in passes.results(result)), sorted(periods))
        self.assertEqual({c for _, c in passes.results(result)}, {0})
        left = {rel: content_of(rel) for rel in passes.TODAY_FILES}
        for date, files in periods.items():
            archive = os.path.join(self.box.tree, date + suffix)
            self.assertEqual(members(archive), files, f"archive of {date}")
            left[date + suffix] = passes.read_bytes(archive)
        self.assertTreeHolds(left)  # every past file gone, today's untouched
        self.assertEqual(self.box.list_directories(), [], "list directory removed")
        for command in passes.starts(result):
            self.assertIn(self.box.tmp + "/kvp", command, "$1 names a list file in the list directory")

    @tools("tar", "bzip2")
    def test_tar_example_packs_and_removes(self):
        periods = populate(self.box)
        result = self.run_program(["c=1", "e=*.bz2", "tar", "-cvjf", "$2.tar.bz2", "--remove-files", "-T", "$1"])
        self.check_archived(result, periods, ".tar.bz2", tar_members)

    @tools("7za")
    def test_sevenzip_example_with_deletion_by_the_program(self):
        periods = populate(self.box)
        result = self.run_program(["c=1", "p=/", "w=LF", "x=1", "y=65001", "7za", "u", "$2.zip", "-i@$1"])
        self.check_archived(result, periods, ".zip", sevenzip_members)
        # zipfile reads 7-Zip's work too: names in UTF-8, the bytes unchanged.
        for date, files in periods.items():
            self.assertEqual(zip_members(os.path.join(self.box.tree, date + ".zip")), files)

    @tools("zip")
    def test_zip_through_a_shell_reading_the_list_on_stdin(self):
        periods = populate(self.box)
        result = self.run_program(["x=1", "sh", "-c", "zip -q $2.zip -@ < $1"])
        self.check_archived(result, periods, ".zip", zip_members)


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class PackerFaultTest(passes.PassTestCase):

    @tools("tar")
    def test_a_period_whose_packer_fails_keeps_its_files(self):
        periods = populate(self.box)
        failing = date_text(days_ago(3))
        result = self.run_program(
            ["x=1", "sh", "-c", f"case $2 in {failing}) exit 3;; esac; tar -cf $2.tar -T $1"])
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        self.assertEqual(dict(passes.results(result)), {d: 3 if d == failing else 0 for d in periods})
        left = {rel: content_of(rel) for rel in passes.TODAY_FILES}
        left.update(periods[failing])
        for date, files in periods.items():
            if date != failing:
                archive = os.path.join(self.box.tree, date + ".tar")
                self.assertEqual(tar_members(archive), files)
                left[date + ".tar"] = passes.read_bytes(archive)
        self.assertTreeHolds(left)
        self.assertEqual(self.box.list_directories(), [], "list files go also after a failure")

    def test_a_packer_that_does_not_exist_aborts_at_once(self):
        periods = populate(self.box)
        before = {rel: content_of(rel) for rel in self.box.tree_files()}
        result = self.run_program(["x=1", "tagesbund-kein-solcher-packer", "$1"])
        self.guard_midnight()
        self.assertExited(result, 2)
        lines = passes.lines_of(result)
        self.assertTrue(lines[-3].startswith(texts.opening(texts.START_LINE) + "tagesbund-kein-solcher-packer "),
                        result.describe())
        self.assertEqual(len(passes.starts(result)), 1, "no job after the failed start")
        self.assertTrue(result.text.endswith(texts.ABORT.format(2, os.strerror(2) + "\n")), result.describe())
        self.assertNotIn(texts.CLEANUP, result.text)
        self.assertTreeHolds(before)
        # The list directory and every list file, closed before the start, stay for inspection.
        lists = self.box.lists()
        self.assertEqual(len(lists), 1)
        (files,) = lists.values()
        self.assertEqual(sorted(files), sorted(periods))
        for date, members in periods.items():
            self.assertEqual(sorted(files[date].decode().splitlines()), sorted(members))
            self.assertTrue(files[date].endswith(b"\n"))

    def test_a_packer_killed_by_a_signal_fails_the_pass(self):
        periods = populate(self.box)
        before = {rel: content_of(rel) for rel in self.box.tree_files()}
        # "$$" stands for one "$", so the shell gets "kill -9 $$": it kills itself.
        result = self.run_program(["x=1", "sh", "-c", "kill -9 $$$$; : $1"])
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        self.assertEqual(dict(passes.results(result)), {d: 128 + 9 for d in periods})
        self.assertTreeHolds(before)


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class EqualDateTextTest(passes.PassTestCase):
    """d=MMdd gives the same day of two years one date text: only one of them may use the list."""

    @tools("tar")
    def test_second_period_with_the_same_date_text_is_not_started(self):
        days = 5
        while True:  # a day that exists in the year before as well (not the 29th of February)
            day = _dt.datetime.fromtimestamp(days_ago(days), ZONE)
            try:
                last_year = day.replace(year=day.year - 1)
                break
            except ValueError:
                days += 1
        files = {"dieses.txt": day.timestamp(), "voriges.txt": last_year.timestamp()}
        for name, moment in files.items():
            self.box.file(name, content_of(name), moment)
        text = day.strftime("%m%d")
        result = self.run_program(["d=MMdd", "x=1", "sh", "-c", "tar -cf ../$2.tar -T $1"])
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        # The job made last stands first and finds the list name taken by the first job.
        self.assertEqual(passes.statistics(result), [(text, 1), (text, 1)])
        self.assertEqual(passes.results(result), [(text, 1), (text, 0)])
        starts = passes.starts(result)
        self.assertEqual(len(starts), 2)
        self.assertInOrder(result, texts.start_line(starts[0]), texts.NO_LIST,
                           texts.start_line(starts[1]), texts.CLEANUP)
        left = self.box.tree_files()
        self.assertEqual(len(left), 1, "the started job's file is deleted, the other one stays")
        packed = tar_members(os.path.join(self.box.base, text + ".tar"))
        self.assertEqual(packed, {n: content_of(n) for n in files if n not in left})
        self.assertEqual(passes.read_bytes(os.path.join(self.box.tree, left[0])), content_of(left[0]))


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class BacklogTest(passes.PassTestCase):
    """Two hundred past days: packers run side by side, but never more than the machine's processors."""

    def test_two_hundred_periods(self):
        count = 200
        for i in range(count):
            self.box.file(f"f{i:03}.txt", content_of(str(i)), days_ago(i + 1))
        script, log = passes.recorder(self.box)
        walk_order = [date_text(os.stat(os.path.join(self.box.tree, n)).st_mtime) for n in os.listdir(self.box.tree)]
        result = self.run_program(["x=1", "sh", script, log, "$2", "$1"], time_limit=300)
        self.guard_midnight()
        self.assertSlept(result)

        # Job-list order: the period met last by the walk first.
        order = [d for d, _ in passes.statistics(result)]
        self.assertEqual(order, walk_order[::-1])
        self.assertEqual([d for d, _ in passes.results(result)], order)
        self.assertEqual({c for _, c in passes.results(result)}, {0})
        starts = passes.starts(result)
        self.assertEqual([re.search(r" (\d{6}) ", c)[1] for c in starts], order)
        text = result.text
        self.assertLess(text.rindex(texts.opening(texts.START_LINE)), text.index(texts.CLEANUP))
        self.assertLess(text.index(texts.CLEANUP),
                        text.index(texts.opening(texts.RESULT_LINE), text.index(texts.CLEANUP)))
        self.assertEqual(self.box.tree_files(), [])

        limit = max(2, os.cpu_count() or 1, len(os.sched_getaffinity(0)))
        running = highest = 0
        events = passes.recorded(log)
        self.assertEqual(len(events), 2 * count)
        for kind, *_ in events:
            running += 1 if kind == "start" else -1
            highest = max(highest, running)
        self.assertLessEqual(highest, limit, "more packers at once than processors")
        self.assertGreaterEqual(highest, 2, "packers run side by side")


@unittest.skipIf(is_windows(), "libfaketime works on the POSIX program")
@unittest.skipUnless(os.path.exists(FAKETIME_LIBRARY), "libfaketime is not installed")
class DailyCycleTest(passes.PassTestCase):
    """A clock sixty times as fast, starting shortly before midnight: two passes, a night apart."""

    def test_two_passes_across_midnight(self):
        # Five minutes before midnight give the first pass 5 s of real time to end on its day, also
        # on a busy machine whose disk the flush waits for; the night then lasts 8 min, 8 s of real time.
        start = _dt.datetime(2026, 12, 22, 23, 55, 0, tzinfo=ZONE)

        def noon(days: int) -> float:
            return (start - _dt.timedelta(days=days)).replace(hour=12, minute=0, second=0).timestamp()

        files = {"gestern.txt": noon(1), "heute.txt": noon(0)}
        for name, moment in files.items():
            self.box.file(name, content_of(name), moment)
        env = passes.fast_clock(start)
        template = "sh -c cp $1 ../gesehen-$2"  # each argument whole, shown with a blank between
        result = passes.run_passes(self.box, ["x=1", "sh", "-c", "cp $1 ../gesehen-$2"], 2, env=env, time_limit=90)
        self.assertSlept(result)
        text = result.text
        wake = re.search(texts.pattern(texts.WOKEN, r"(\d\d):(\d\d):(\d\d)"), text)
        self.assertIsNotNone(wake, result.describe())
        # A second of real delay is a minute of this clock.
        self.assertEqual(wake[1], "00", "wakes at 0:03 of the next day")
        self.assertIn(wake[2], ("03", "04"), "wakes at 0:03 of the next day")

        first, second = text[:wake.start()], text[wake.end():]
        self.assertEqual(text.count(texts.first_header(template)), 1)
        self.assertRegex(first, texts.SUCCESS_PATTERN + r"\Z", result.describe())
        self.assertTrue(second.startswith(texts.SEARCH_BEGINS), result.describe())
        self.assertEqual(text.count(texts.REPORT_HEAD), 1, "no second report")
        # Before midnight yesterday's file is packed, after it the file of the day that has ended.
        # (A file dated after today would be packed at once: only the current period waits.)
        self.assertEqual(passes.results(harness.Result(None, first.encode(), b"", 0)), [("261221", 0)])
        self.assertEqual(passes.results(harness.Result(None, second.encode(), b"", 0)), [("261222", 0)])
        self.assertEqual(self.box.tree_files(), [])
        for name, date in (("gestern.txt", "261221"), ("heute.txt", "261222")):
            with open(os.path.join(self.box.base, "gesehen-" + date), "rb") as f:
                self.assertEqual(f.read(), name.encode() + b"\n")


if __name__ == "__main__":
    unittest.main()
