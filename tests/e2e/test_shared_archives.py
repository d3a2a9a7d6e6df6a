"""Jobs that would write one archive run one after another: daily periods into monthly archives, or all into one."""

from __future__ import annotations

import datetime as _dt
import os
import tarfile
import unittest

import harness
import passes
import texts
from harness import ZONE, days_ago, is_windows, local_time
from passes import content_of
from test_packers import tar_members, tools, zip_members


def month_before(day: _dt.date, months: int) -> tuple[int, int]:
    month = day.month - 1 - months
    return day.year + month // 12, month % 12 + 1


def past_month(months: int = 1) -> tuple[int, int]:
    """(year, month) of a whole month before this one: every day of it is past."""
    return month_before(_dt.datetime.now(ZONE).date(), months)


def check_every_job_succeeded(test: passes.PassTestCase, result: harness.Result, jobs: int) -> None:
    """A pass that went to sleep after `jobs` jobs, all started before its cleanup, each ending with 0."""
    test.assertSlept(result)
    order = [d for d, _ in passes.statistics(result)]
    test.assertEqual(len(order), jobs)
    test.assertEqual(passes.results(result), [(d, 0) for d in order], "result lines in job-list order")
    test.assertEqual(len(passes.starts(result)), jobs)
    test.assertLess(result.text.rindex(texts.opening(texts.START_LINE)), result.text.index(texts.CLEANUP))


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class SharedArchiveTest(passes.PassTestCase):

    def month_of_files(self, year: int, month: int, days: int, per_day: int) -> dict[str, bytes]:
        made = {}
        for day in range(1, days + 1):
            for i in range(per_day):
                name = f"{year}-{month:02}/{day:02}/f{i:02}.txt"
                self.box.file(name, content_of(name), local_time(year, month, day))
                made[name] = content_of(name)
        return made

    def check_one_archive(self, args: list[str], archive: str, members) -> None:
        year, month = past_month()
        files = self.month_of_files(year, month, 25, 40)
        result = self.run_program(args, time_limit=240)
        self.guard_midnight()
        check_every_job_succeeded(self, result, 25)
        name = os.path.join(self.box.base, f"{year % 100:02}{month:02}{archive}")
        self.assertEqual(members(name), files, "every file of the month in its archive")
        self.assertEqual(self.box.tree_files(), [])

    @tools("zip")
    def test_zip_into_a_monthly_archive(self):
        self.check_one_archive(["x=1", "z=yyMM", "sh", "-c", 'zip -q -y "../${0}.zip" -@ < "${1}"', "$3", "$1"],
                               ".zip", zip_members)

    @tools("tar")
    def test_tar_appending_to_a_monthly_archive(self):
        self.check_one_archive(["x=1", "z=yyMM", "tar", "-rf", "../$3.tar", "--verbatim-files-from", "-T", "$1"],
                               ".tar", tar_members)

    def test_jobs_of_other_archives_still_run_side_by_side(self):
        months = [past_month(1), past_month(2)]
        for year, month in months:
            self.month_of_files(year, month, 12, 1)
        script, log = passes.recorder(self.box)
        result = self.run_program(["z=yyMM", "sh", script, log, "$2", "$3"], time_limit=240)
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(len(passes.results(result)), 24)
        events = passes.recorded(log)
        self.assertEqual(len(events), 48)
        running: dict[str, set[str]] = {}
        highest = 0
        for kind, day, archive in events:
            now = running.setdefault(archive, set())
            if kind == "start":
                self.assertEqual(now, set(), f"{day} started beside {now} on archive {archive}")
                now.add(day)
            else:
                now.discard(day)
            highest = max(highest, sum(len(days) for days in running.values()))
        self.assertEqual(highest, 2, "one packer per archive, the two archives side by side")


def highest_running(events: list[list[str]]) -> int:
    """The most recorded runs at once."""
    running = highest = 0
    for kind, *_ in events:
        running += 1 if kind == "start" else -1
        highest = max(highest, running)
    return highest


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class OneArchiveForAllTest(passes.PassTestCase):
    """A line the same for every period but for its list writes one archive: its jobs never run at once."""

    def days_of_files(self, days: int, per_day: int) -> dict[str, bytes]:
        made = {}
        for day in range(1, days + 1):
            for i in range(per_day):
                name = f"d{day:02}/f{i:02}.txt"
                self.box.file(name, content_of(name), days_ago(day))
                made[name] = content_of(name)
        return made

    @tools("tar")
    def test_tar_appending_to_one_archive_loses_nothing(self):
        files = self.days_of_files(60, 20)
        archive = os.path.join(self.box.base, "all.tar")
        result = self.run_program(
            ["x=1", "sh", "-c", 'tar -rf "$0" --verbatim-files-from -T "$1"; [ $? -le 1 ]', archive, "$1"],
            time_limit=240)
        self.guard_midnight()
        check_every_job_succeeded(self, result, 60)
        with tarfile.open(archive) as tar:
            self.assertEqual(len([m for m in tar.getmembers() if m.isfile()]), len(files), "each file once")
        self.assertEqual(tar_members(archive), files, "every deleted file in the archive")
        self.assertEqual(self.box.tree_files(), [])

    def test_a_line_without_a_date_never_runs_two_packers_at_once(self):
        self.days_of_files(24, 1)
        script, log = passes.recorder(self.box)
        result = self.run_program(["sh", script, log, "$1"], time_limit=240)
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual({c for _, c in passes.results(result)}, {0})
        events = passes.recorded(log)
        self.assertEqual(len(events), 48)
        self.assertEqual(highest_running(events), 1)

    def test_daily_archives_are_still_packed_side_by_side(self):
        self.days_of_files(24, 1)
        # Each run ends only once a second one has started: a pass that ran them one after another would fail.
        script, log = passes.recorder(self.box, meet=2)
        result = self.run_program(["sh", script, log, "$2", "$1"], time_limit=240)
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual({c for _, c in passes.results(result)}, {0})
        events = passes.recorded(log)
        self.assertEqual(len(events), 48)
        self.assertGreaterEqual(highest_running(events), 2, "packers of other archives run side by side")
