"""Whole passes of tagesbund.exe under Wine, with cmd and a Windows 7-Zip as the packers."""

from __future__ import annotations

import os
import unittest
import zipfile

import harness
import passes
import texts
from harness import days_ago, is_windows, windows_path
from passes import content_of, date_text, populate


@unittest.skipUnless(is_windows(), "tagesbund.exe under Wine")
class CmdPackerTest(passes.PassTestCase):

    def setUp(self) -> None:
        super().setUp()
        self.out = os.path.join(self.box.base, "out")
        os.mkdir(self.out)
        self.periods = populate(self.box)
        self.today = {rel: content_of(rel) for rel in passes.TODAY_FILES}

    def copy_list(self) -> str:
        """A cmd line that keeps a copy of the period's list file outside the tree."""
        return f"type $1 > {windows_path(self.out)}\\$2.lst"

    def assertWindowsList(self, date: str) -> None:
        data = passes.read_bytes(os.path.join(self.out, date + ".lst"))
        self.assertTrue(data.endswith(b"\r\n"), data)
        lines = data[:-2].split(b"\r\n")
        self.assertNotIn(b"\n", b"".join(lines), "every line ends with CR LF")
        # Backslashes between names; the default OEM code page cannot be named, so compare as ASCII.
        expected = sorted(p.replace("/", "\\") for p in self.periods[date])
        ascii_only = [p for p in expected if p.isascii()]
        self.assertEqual(len(lines), len(expected))
        for line in ascii_only:
            self.assertIn(line.encode(), lines)

    def test_lists_with_backslashes_and_crlf_and_deletion(self):
        result = self.run_program(["x=1", "cmd", "/c", self.copy_list()])
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(sorted(passes.results(result)), sorted((d, 0) for d in self.periods))
        for date in self.periods:
            self.assertWindowsList(date)
        self.assertTreeHolds(self.today)
        self.assertEqual(self.box.list_directories(), [])

    def test_a_failing_period_keeps_its_files(self):
        failing = date_text(days_ago(3))
        result = self.run_program(["x=1", "cmd", "/c", f"if $2=={failing} (exit 3) else {self.copy_list()}"])
        self.guard_midnight()
        self.assertEndsWithFailureLine(result)
        self.assertEqual(dict(passes.results(result)), {d: 3 if d == failing else 0 for d in self.periods})
        self.assertTreeHolds({**self.today, **self.periods[failing]})

    def test_a_missing_program_aborts_with_the_system_text(self):
        before = {rel: content_of(rel) for rel in self.box.tree_files()}
        result = self.run_program(["x=1", "tagesbund-kein-packer.exe", "$1"])
        self.assertExited(result, 2)
        self.assertRegex(result.text, texts.ABORT_PATTERN)
        abort = result.text[result.text.index("ABBRUCH: "):]
        self.assertTrue(abort.startswith("ABBRUCH: Start versagt, Fehlerkode 2, Text:\n"), result.describe())
        message = abort.split("\n", 1)[1]
        self.assertTrue(message.strip() and message.endswith("\r\n"), f"the system's own text: {message!r}")
        self.assertEqual(len(passes.starts(result)), 1)
        self.assertTreeHolds(before)
        (lists,) = self.box.lists().values()
        self.assertEqual(sorted(lists), sorted(self.periods))


# Fetched and checked by scripts/fetch-7za-exe.
SEVEN_ZIP_EXE = os.environ.get("TAGESBUND_7ZA_EXE") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "7za-win", "7za.exe")


@unittest.skipUnless(is_windows(), "tagesbund.exe under Wine")
@unittest.skipUnless(os.path.isfile(SEVEN_ZIP_EXE), "no Windows 7za.exe (scripts/fetch-7za-exe)")
class SevenZipPackerTest(passes.PassTestCase):

    def test_the_usage_example_archives_byte_for_byte_and_deletes(self):
        periods = populate(self.box)
        today = {rel: content_of(rel) for rel in passes.TODAY_FILES}
        # The example's "7za" is found on the path, as a user would have it.
        home = windows_path(os.path.dirname(os.path.realpath(SEVEN_ZIP_EXE)))
        result = self.run_program(["c=1", "p=/", "w=LF", "x=1", "y=65001", "7za", "u", "$2.zip", "-i@$1"],
                                  env={"WINEPATH": home})
        self.guard_midnight()
        self.assertSlept(result)
        self.assertEqual(sorted(passes.results(result)), sorted((d, 0) for d in periods))
        for date, files in periods.items():
            with zipfile.ZipFile(os.path.join(self.box.tree, date + ".zip")) as archive:
                members = {i.filename: archive.read(i) for i in archive.infolist() if not i.is_dir()}
            self.assertEqual(members, files, date)
        self.assertTreeHolds({**today, **{d + ".zip": passes.read_bytes(os.path.join(self.box.tree, d + ".zip"))
                                          for d in periods}})


if __name__ == "__main__":
    unittest.main()
