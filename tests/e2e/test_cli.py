"""The program from outside: usage text, settings report and an empty pass."""

from __future__ import annotations

import os
import re
import unittest

import harness
import passes
import texts
from harness import days_ago, is_windows


class UsageTest(harness.ProgramTestCase):
    def test_no_arguments_print_the_usage_text_and_exit_1(self):
        result = self.run_program([])
        self.assertExited(result, 1)
        self.assertEqual(result.text, texts.usage_text(is_windows()))
        self.assertEqual(self.box.temp_entries(), [], "no list directory without arguments")

    def test_windows_options_text_has_its_documented_length(self):
        # Guards the expected text itself: with the Windows defaults it is 912 characters.
        self.assertEqual(len(texts.options_text(True)), 912)
        self.assertEqual(len(texts.options_text(False)), 911)

    @unittest.skipUnless(is_windows(), "a raw command line exists only on Windows")
    def test_name_and_one_blank_is_no_argument_tail(self):
        result = self.run_program([], raw_tail="")
        self.assertExited(result, 1)
        self.assertEqual(result.text, texts.usage_text(True))

    @unittest.skipUnless(is_windows(), "a raw command line exists only on Windows")
    def test_two_blanks_end_the_options(self):
        result = self.run_program([], raw_tail="c=1  x=1 pkzip $1")
        self.assertSlept(result)
        report = texts.settings_report("lists", cwd=self.box.cwd_text, windows=True, c=1)
        self.assertTrue(result.text.startswith(report + texts.first_header(" x=1 pkzip $1")), result.describe())


# (arguments, template the program shows, report shape, report values, list directories left after the pass)
REPORT_CASES = [
    ("no list mode: six lines", ["pkzip", "-u", "$2.zip"], "pkzip -u $2.zip", "plain", {}, 0),
    ("packer date picture adds its line", ["pkzip", "-t$3", "-T$4", "$2.zip"], "pkzip -t$3 -T$4 $2.zip",
     "packer dates", {}, 0),
    ("$4 alone adds it too", ["pkzip", "-T$4"], "pkzip -T$4", "packer dates", {}, 0),
    ("every option, all fourteen lines",
     ["c=1", "x=1", "y=65001", "n=-1", "d=yyMM", "e=*.bz2", "k=1", "j=1", "u=1", "z=MMyy", "7za", "u", "$2.zip",
      "-i@$1", "-t$3"],
     "7za u $2.zip -i@$1 -t$3", "lists, packer dates",
     dict(c=1, y=65001, n=-1, d="yyMM", e="*.bz2", k=1, j=1, u=1, z="MMyy"), 1),
    ("tar rule overrides p= and w=", ["p=\\", "w=CRLF", "tar", "-cf", "$2.tar", "-T", "$1"],
     "tar -cf $2.tar -T $1", "lists", dict(p="/", w="LF\t"), 0),
    ("TAR in capitals counts as tar", ["p=\\", "w=CR", "TAR", "-T", "$1"], "TAR -T $1", "lists",
     dict(p="/", w="LF\t"), 0),
    ("one-character separator shows with a tab", ["w=CR", "p=;", "7za", "a", "x.7z", "@$1"], "7za a x.7z @$1",
     "lists", dict(p=";", w="CR\t"), 0),
    ("LFCR and a long p= value", ["w=LFCR", "p=ab", "7za", "@$1"], "7za @$1", "lists", dict(p="a", w="LF\t"), 0),
    ("unknown letters are dropped, options end at the packer",
     ["C=1", "c=yes", "n=3x", "pkzip", "c=1", "$1"], "pkzip c=1 $1", "lists", dict(c=0, n=3), 0),
    ("a quoted value keeps its inner blank", ["d=dd MM yy", "7za", "$1"], "7za $1", "lists", dict(d="dd MM yy"), 0),
    # On POSIX each argument reaches the packer whole; the line shows a blank between them.
    ("a packer argument with a blank", ["zip", "my $2.zip", "-@", "$1"],
     'zip "my $2.zip" -@ $1' if is_windows() else "zip my $2.zip -@ $1", "lists", {}, 0),
    ("$$1 still means list mode", ["echo", "$$1"], "echo $$1", "lists", {}, 0),
]


class ReportTest(harness.ProgramTestCase):
    def test_report_and_empty_first_pass(self):
        for name, args, template, shape, values, kept in REPORT_CASES:
            with self.subTest(name):
                self.box = harness.Sandbox()
                self.addCleanup(self.box.cleanup)
                result = self.run_program(args)
                self.assertSlept(result)
                report = texts.settings_report(shape, cwd=self.box.cwd_text, windows=is_windows(), **values)
                expected = re.escape(report + texts.first_header(template)) + texts.empty_pass_pattern()
                self.assertRegex(result.text, "^" + expected + r"\Z")
                # In list mode the pass makes a list directory and removes it again, unless k=1.
                self.assertEqual(len(self.box.list_directories()), kept)
                self.assertEqual(len(self.box.temp_entries()), kept)


class EmptyPassTest(harness.ProgramTestCase):
    def test_nothing_to_pack_still_goes_to_sleep(self):
        # Today's file is of the current period; the old one is excluded by default.
        self.box.file("heute.txt", "neu")
        self.box.file("sub/alt.zip", "alt", mtime=days_ago(40))
        result = self.run_program(["c=1", "x=1", "7za", "u", "$2.zip", "-i@$1"])
        self.assertSlept(result)
        self.assertIn(texts.first_header("7za u $2.zip -i@$1"), result.text)
        pattern = re.escape(texts.first_header("7za u $2.zip -i@$1")) + texts.empty_pass_pattern() + r"\Z"
        self.assertRegex(result.text, pattern)
        self.assertEqual(self.box.temp_entries(), [])
        self.assertEqual(self.box.tree_files(), ["heute.txt", "sub/alt.zip"])

    def test_empty_tree_without_list_mode(self):
        result = self.run_program(["pkzip", "-m", "$2.zip"])
        self.assertSlept(result)
        self.assertRegex(result.text, texts.empty_pass_pattern() + r"\Z")
        self.assertEqual(self.box.temp_entries(), [], "no list directory without $1")


FORGED = texts.SUCCESS.format("1 Sek.")


def shown(value: str) -> str:
    """A value as the program shows it between » and «."""
    return re.sub("[\x00-\x1f\x7f-\x9f\u2028\u2029\u202a-\u202e\u2066-\u2069]", "?", value)


class ForgedLineTest(harness.ProgramTestCase):
    """Control characters in shown values print as "?": no value can print a line of the program's own."""

    def assertOneSuccessLineAtTheEnd(self, result: harness.Result) -> None:
        self.assertSlept(result)
        lines = result.text.splitlines(keepends=True)
        self.assertEqual([line for line in lines if line.startswith(texts.opening(texts.SUCCESS))], [lines[-1]],
                         result.describe())

    def test_command_line_and_picture(self):
        args = ["d=yy\x01MM", "echo", "a\tb\x7f\n" + FORGED, "$1"]
        result = self.run_program(args)
        self.assertOneSuccessLineAtTheEnd(result)
        packer = args[1:]
        template = harness.join_arguments(packer) if is_windows() else " ".join(packer)
        report = texts.settings_report("lists", cwd=self.box.cwd_text, windows=is_windows(), d="yy?MM")
        self.assertTrue(result.text.startswith(report + texts.first_header(shown(template))), result.describe())

    @unittest.skipIf(is_windows(), "a Windows name holds no line feed")
    def test_name_with_a_line_feed(self):
        name = "x\n" + FORGED
        self.box.file(name, "x", mtime=days_ago(2))
        self.box.file("a.txt", "a", mtime=days_ago(2))
        result = self.run_program(["sh", "-c", ": $1"])
        self.assertOneSuccessLineAtTheEnd(result)
        self.assertIn(texts.LEFT_OUT.format(shown(name)), result.text)
        self.assertEqual(sorted(self.box.tree_files()), sorted([name, "a.txt"]))


    @unittest.skipIf(is_windows(), "a FIFO and a name with a C1 control exist only on POSIX")
    def test_c1_controls_separators_and_bidirectional_controls(self):
        # CSI clears the screen, NEL and U+2028 end a line, U+202E turns "exe.txt" round, U+2066 isolates.
        value = "a\u009b2Jb\u0085c\u2028d\u202eexe.txt\u2066e\u2069"
        got = os.path.join(self.box.base, "got")
        self.box.file("a.txt", "a", mtime=days_ago(2))
        fifo = os.path.join(self.box.tree, value)
        os.mkfifo(fifo)
        os.utime(fifo, (days_ago(2), days_ago(2)))
        packer = ["sh", "-c", f'printf %s "${{0}}" > {got}', value, "$1"]
        result = self.run_program(packer)
        self.assertOneSuccessLineAtTheEnd(result)
        masked = "a?2Jb?c?d?exe.txt?e?"
        self.assertEqual(shown(value), masked)
        self.assertIn(texts.first_header(shown(' '.join(packer))), result.text)
        started = f"{texts.opening(texts.START_LINE)}{shown(' '.join(packer[:-1]))} {self.box.tmp}/kvp"
        self.assertIn(started, result.text)
        self.assertIn(texts.LEFT_OUT.format(masked), result.text)
        for c in "\u009b\u0085\u2028\u202e\u2066\u2069":
            self.assertNotIn(c, result.text)
        with open(got, encoding="utf-8") as f:
            self.assertEqual(f.read(), value, "the packer gets the value unchanged")


@unittest.skipUnless(is_windows(), "a raw command line exists only on Windows")
class QuotedOptionsTest(harness.ProgramTestCase):
    def test_quotes_group_a_value_and_are_trimmed(self):
        template = 'cmd /c echo "$2" "$5" $1'
        result = self.run_program([], raw_tail='d="yy MMdd" e="*.a *.b" ' + template)
        self.assertSlept(result)
        report = texts.settings_report("lists", cwd=self.box.cwd_text, windows=True, d="yy MMdd", e="*.a *.b")
        self.assertTrue(result.text.startswith(report + texts.first_header(template)), result.describe())


@unittest.skipIf(is_windows(), "the Windows program takes its packer's line as the user quoted it")
class ShellArgumentsTest(harness.ProgramTestCase):
    """Each shell argument after the options reaches the packer as one argument, its placeholders filled."""

    def test_inserted_texts_and_option_values_stay_whole(self):
        moment = days_ago(2)
        day = passes.date_text(moment)
        # (name, options, packer arguments after the recorder, extra environment, what the packer receives)
        cases = [
            ("a temporary directory with a blank", [], ["$1"], "tmp dir", None),
            ("a date picture with a blank", ["d=yy MMdd"], ["$2"], None, [passes.date_text(moment, "%y %m%d")]),
            ("patterns with a blank", ["e=*.log *.tmp"], ["$5"], None, ["*.log *.tmp"]),
            ("a quote in the patterns", ['e=a"b'], ["-x$5", "$2"], None, ['-xa"b', day]),
            ("a quote in the picture", ['d=yy"MMdd'], ["$2", "ende"], None,
             [passes.date_text(moment, '%y"%m%d'), "ende"]),
            ("a trailing backslash", ["e=*.log *.tmp\\"], ["$5"], None, ["*.log *.tmp\\"]),
            ("the packer's own blanks, quotes and backslashes", [], ['say "hi" \\', "", "$2"], None,
             ['say "hi" \\', "", day]),
        ]
        for name, options, packer_args, tmp_name, expected in cases:
            with self.subTest(name):
                self.box = harness.Sandbox()
                self.addCleanup(self.box.cleanup)
                self.box.file("a.txt", "a", mtime=moment)
                record = os.path.join(self.box.base, "argumente")
                env = None
                if tmp_name is not None:
                    env = {"TMPDIR": os.path.join(self.box.base, tmp_name)}
                    os.mkdir(env["TMPDIR"])
                recorder = ["sh", "-c", f"printf '%s\\0' \"$@\" > {record}", "packer"]
                result = self.run_program([*options, *recorder, *packer_args], env=env)
                self.assertSlept(result)
                self.assertIn(texts.first_header(" ".join(recorder + packer_args)), result.text)
                with open(record, "rb") as f:
                    received = f.read().decode().split("\0")[:-1]
                if expected is None:
                    self.assertEqual(len(received), 1, received)
                    self.assertTrue(received[0].startswith(env["TMPDIR"] + "/kvp"), received)
                    self.assertTrue(received[0].endswith("/" + day), received)
                else:
                    self.assertEqual(received, expected)


if __name__ == "__main__":
    unittest.main()
