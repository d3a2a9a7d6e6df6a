"""tagesbund-once: one pass of the program, and its outcome as the exit code."""

from __future__ import annotations

import os
import re
import signal
import subprocess
import time
import unittest

import harness
import texts
from harness import days_ago, is_windows

ONCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "contrib",
                    "tagesbund-once")


# The wrapper's own lines around the program's output: when, where, with what, and how it ended.
FIRST_LINE = re.compile(texts.pattern(texts.ONCE_FIRST, texts.ONCE_DATE, "(?P<dir>[^\n]*)", "(?P<args>[^\n]*)"))
LAST_LINE = re.compile(texts.pattern(texts.ONCE_LAST, texts.ONCE_DATE, "(?P<outcome>[^\n]*)", r"(?P<code>\d+)") + r"\Z")


def processes_in(directory: str) -> dict[int, str]:
    """{pid: program name} of every process whose current directory is directory."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/cwd") != directory:
                continue
            with open(f"/proc/{entry}/comm") as f:
                found[int(entry)] = f.read().strip()
        except OSError:
            continue
    return found


@unittest.skipIf(is_windows() or harness.EMULATOR, "the wrapper runs the POSIX program from PATH")
class OnceTest(harness.ProgramTestCase):
    def setUp(self) -> None:
        super().setUp()
        self.box.file("a.txt", "a", days_ago(3))
        self.box.file("sub/b.txt", "bb", days_ago(3))
        self.env = self.box.environment(
            {"PATH": os.path.dirname(os.path.abspath(harness.BINARY)) + os.pathsep + os.environ["PATH"]})
        self.addCleanup(self.kill_leftovers)

    def kill_leftovers(self) -> None:
        for pid in processes_in(self.box.tree):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def start(self, args: list[str], output: int = subprocess.PIPE) -> subprocess.Popen:
        return subprocess.Popen([ONCE, *args], cwd=self.box.tree, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=output, stderr=output, start_new_session=True)

    def once(self, args: list[str]) -> tuple[int, str, str]:
        proc = self.start(args)
        try:
            out, err = proc.communicate(timeout=harness.TIME_LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
            self.fail(f"tagesbund-once did not end\n{out.decode()}{err.decode()}")
        return proc.returncode, out.decode("utf-8"), err.decode("utf-8")

    def assertFramed(self, out: str, args: list[str], code: int, outcome: str) -> str:
        """The program's output between the wrapper's dated first and last line, which are checked."""
        first = FIRST_LINE.match(out)
        self.assertIsNotNone(first, out)
        self.assertEqual((first["dir"], first["args"]), (self.box.cwd_text, " ".join(args)))
        last = LAST_LINE.search(out)
        self.assertIsNotNone(last, out)
        self.assertEqual((last["outcome"], int(last["code"])), (outcome, code), out)
        return out[first.end():last.start()]

    def test_a_pass_that_goes_to_sleep_ends_with_0_and_the_program_with_it(self):
        # The packer copies its list into the tree: proof that the pass packed something.
        args = ["x=1", "cp", "$1", "packed-$2"]
        code, out, err = self.once(args)
        self.assertEqual((code, err), (0, ""), out)
        packed = [n for n in os.listdir(self.box.tree) if n.startswith("packed-")]
        self.assertEqual(len(packed), 1, out)
        with open(os.path.join(self.box.tree, packed[0]), "rb") as f:
            self.assertEqual(sorted(f.read().split(b"\n")), [b"", b"a.txt", b"sub/b.txt"])
        program = self.assertFramed(out, args, 0, texts.ONCE_SUCCESS)
        self.assertTrue(program.startswith(texts.REPORT_HEAD), out)
        self.assertRegex(program, harness.SLEEP_LINE.pattern.decode() + r"\Z")
        self.assertEqual(processes_in(self.box.tree), {}, "the program still runs")
        self.assertEqual(self.box.temp_entries(), [], "the list directory is left")

    def test_other_ends_of_the_program_are_passed_on(self):
        cases = [
            # (name, arguments, environment, exit code, outcome, last line of the program)
            ("packer fails", ["false", "$1"], {}, 2, texts.ONCE_FAILURE, texts.opening(texts.FAILURE)),
            # The program makes no list then and fails the pass: the wrapper must not end first with its own code.
            ("TMPDIR missing", ["true", "$1"], {"TMPDIR": os.path.join(self.box.tmp, "missing")}, 2,
             texts.ONCE_FAILURE, texts.opening(texts.FAILURE)),
            ("program killed", ["sh", "-c", "kill -KILL $PPID"], {}, 128 + signal.SIGKILL,
             texts.ONCE_KILLED.format(signal.SIGKILL.value), texts.start_line("sh -c kill -KILL $PPID").rstrip("\n")),
        ]
        for name, args, env, want_code, outcome, program_last in cases:
            with self.subTest(name):
                saved = self.env
                self.env = {**self.env, **env}
                try:
                    code, out, _ = self.once(args)
                finally:
                    self.env = saved
                self.assertEqual(code, want_code, out)
                program = self.assertFramed(out, args, want_code, outcome)
                self.assertTrue(program.split("\n")[-2].startswith(program_last), out)
                self.assertEqual(sorted(os.listdir(self.box.tree)), ["a.txt", "sub"], "nothing may be left in the tree")
        # No pass without arguments: the usage text alone, as the program prints it.
        code, out, _ = self.once([])
        self.assertEqual((code, out), (1, texts.usage_text(False)))

    def test_a_signal_to_the_wrapper_stops_the_program_mid_pass(self):
        # INT matters most: a script's background command ignores it, so it has to be passed on as TERM.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(sig).name):
                self.kill_leftovers()
                # The packer outlives the program (a session of its own) and would hold a pipe: a file takes the output.
                log = open(os.path.join(self.box.base, f"once-{sig:d}.log"), "w+b")
                self.addCleanup(log.close)
                args = ["sh", "-c", "sleep 60", "$1"]
                proc = self.start(args, log.fileno())
                deadline = time.monotonic() + harness.TIME_LIMIT
                while "tagesbund" not in processes_in(self.box.tree).values() or \
                        "sleep" not in processes_in(self.box.tree).values():
                    self.assertLess(time.monotonic(), deadline, "the pass did not start its packer")
                    time.sleep(0.05)
                proc.send_signal(sig)
                proc.wait(timeout=harness.TIME_LIMIT)
                self.assertEqual(proc.returncode, 128 + sig)
                log.seek(0)
                self.assertFramed(log.read().decode("utf-8"), args, 128 + sig,
                                  texts.ONCE_STOPPED.format(signal.Signals(sig).name[3:]))
                self.assertNotIn("tagesbund", processes_in(self.box.tree).values())


if __name__ == "__main__":
    unittest.main()
