"""tagesbund-once: one pass of the program, and its outcome as the exit code."""

from __future__ import annotations

import os
import signal
import subprocess
import time
import unittest

import harness
import texts
from harness import days_ago, is_windows

ONCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "contrib",
                    "tagesbund-once")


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

    def test_a_pass_that_goes_to_sleep_ends_with_0_and_the_program_with_it(self):
        # The packer copies its list into the tree: proof that the pass packed something.
        code, out, err = self.once(["cp", "$1", "packed-$2"])
        self.assertEqual((code, err), (0, ""), out)
        packed = [n for n in os.listdir(self.box.tree) if n.startswith("packed-")]
        self.assertEqual(len(packed), 1, out)
        with open(os.path.join(self.box.tree, packed[0]), "rb") as f:
            self.assertEqual(sorted(f.read().split(b"\n")), [b"", b"a.txt", b"sub/b.txt"])
        self.assertTrue(out.startswith("Kommandozeile geparst, wirksame Schalter:\n"), out)
        self.assertRegex(out, harness.SLEEP_LINE.pattern.decode() + r"\Z")
        self.assertEqual(processes_in(self.box.tree), {}, "the program still runs")
        self.assertEqual(self.box.temp_entries(), [], "the list directory is left")

    def test_other_ends_of_the_program_are_passed_on(self):
        code, out, _ = self.once(["false", "$1"])
        self.assertEqual(code, 2, out)
        self.assertTrue(out.split("\n")[-2].startswith("Packprozess mit Fehler nach "), out)
        code, out, _ = self.once([])
        self.assertEqual((code, out), (1, texts.usage_text(False)))

    def test_a_signal_to_the_wrapper_stops_the_program_mid_pass(self):
        # INT matters most: a script's background command ignores it, so it has to be passed on as TERM.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(sig).name):
                self.kill_leftovers()
                # The packer outlives the program (a session of its own) and would hold a pipe.
                proc = self.start(["sh", "-c", "sleep 60", "$1"], subprocess.DEVNULL)
                deadline = time.monotonic() + harness.TIME_LIMIT
                while "tagesbund" not in processes_in(self.box.tree).values() or \
                        "sleep" not in processes_in(self.box.tree).values():
                    self.assertLess(time.monotonic(), deadline, "the pass did not start its packer")
                    time.sleep(0.05)
                proc.send_signal(sig)
                proc.wait(timeout=harness.TIME_LIMIT)
                self.assertEqual(proc.returncode, 128 + sig)
                self.assertNotIn("tagesbund", processes_in(self.box.tree).values())


if __name__ == "__main__":
    unittest.main()
