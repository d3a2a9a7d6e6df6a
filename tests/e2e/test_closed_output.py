"""A reader of the program's output that goes away, and the signal state the packers start with."""

from __future__ import annotations

import os
import signal
import subprocess
import time
import unittest

import harness
import passes
import texts
from harness import is_windows
from passes import content_of, populate
from test_packers import tar_members, tools

# The system calls that sleep, on the processors the POSIX program is built for (x86-64, arm64).
SLEEP_CALLS = {"35", "230", "101", "115"}


def ignoring_and_blocking() -> None:
    """Starts the program as nohup and a blocked signal would: SIGHUP ignored, SIGUSR1 blocked."""
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})


@unittest.skipIf(is_windows() or harness.EMULATOR, "the POSIX program's signals, seen in /proc")
class ClosedOutputTest(passes.PassTestCase):

    @tools("tar")
    def test_the_pass_goes_on_after_its_reader_ended_and_packers_start_with_default_signals(self):
        periods = populate(self.box)
        marks = os.path.join(self.box.base, "marks")
        os.mkdir(marks)
        packer = ["sh", "-c",
                  'grep -E "^Sig(Blk|Ign):" /proc/self/status > "${0}/$2.sig" && exec tar -cf "${0}/$2.tar" -T "$1"',
                  marks]
        env = self.box.environment()
        argv = self.box.command(["x=1", *packer], None, env)
        # As `tagesbund ... | head -1`: the reader takes the first line and goes.
        proc = subprocess.Popen(argv, cwd=self.box.tree, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True, preexec_fn=ignoring_and_blocking)
        try:
            first = proc.stdout.readline()
            proc.stdout.close()
            self.assertTrue(first.startswith(texts.REPORT_HEAD.encode()), first)
            deadline = time.monotonic() + harness.TIME_LIMIT
            asleep = False
            while proc.poll() is None and time.monotonic() < deadline:
                try:
                    with open(f"/proc/{proc.pid}/syscall") as f:
                        call = f.read().split()[0]
                except OSError:
                    call = ""
                # Asleep until 0:03 once the last file is deleted and the list directory is gone.
                if call in SLEEP_CALLS and not self.box.list_directories() and \
                        self.box.tree_files() == sorted(passes.TODAY_FILES):
                    asleep = True
                    break
                time.sleep(0.05)
            code = proc.poll()
        finally:
            harness._kill(proc)
            proc.wait()
            err = proc.stderr.read()
            proc.stderr.close()
        self.guard_midnight()
        self.assertIsNone(code, f"the program ended with {code}; stderr: {err!r}")
        self.assertTrue(asleep, "the pass did not reach its sleep")
        for date, files in periods.items():
            self.assertEqual(tar_members(os.path.join(marks, date + ".tar")), files, date)
            with open(os.path.join(marks, date + ".sig")) as f:
                self.assertEqual(f.read(), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n",
                                 "every signal at its default and none blocked")
        self.assertTreeHolds({rel: content_of(rel) for rel in passes.TODAY_FILES})
