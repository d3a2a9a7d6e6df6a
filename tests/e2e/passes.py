"""Helpers for whole passes: date texts, a back-dated tree, several passes in one run, output order."""

from __future__ import annotations

import datetime as _dt
import os
import re
import subprocess
import threading
import time

import harness
import texts
from harness import ZONE


def date_text(moment: float, picture: str = "%y%m%d") -> str:
    """The list date text (yyMMdd by default) of a moment of the test zone."""
    return _dt.datetime.fromtimestamp(moment, ZONE).strftime(picture)


def today_text() -> str:
    return date_text(time.time())


FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def fast_clock(start: _dt.datetime) -> dict[str, str]:
    """The environment of a program whose clock runs sixty times as fast from `start` (file times stay)."""
    return {
        "LD_PRELOAD": FAKETIME_LIBRARY,
        "FAKETIME": "@" + start.strftime("%Y-%m-%d %H:%M:%S") + " x60",
        "FAKETIME_NO_CACHE": "1",
        "NO_FAKE_STAT": "1",  # file times stay as written
        "ASAN_OPTIONS": "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""),
    }


def content_of(relpath: str) -> bytes:
    """Distinct bytes per file, with every byte value, so that a packer that mangles data shows."""
    return relpath.encode() + b"\n" + bytes(range(256)) + relpath.encode()[::-1] * 7


# Back-dated files (days before today) and today's files, which must stay.
PAST_FILES = {
    "a.txt": 1,
    "sub/b.bin": 1,
    "sub/deep/c.txt": 3,
    "Bär und ä.txt": 3,
    "d.log": 10,
}
TODAY_FILES = ["today.txt", "sub/heute.txt"]


def populate(box: harness.Sandbox) -> dict[str, dict[str, bytes]]:
    """Writes PAST_FILES and TODAY_FILES; returns {date text: {relpath: content}} of the past ones."""
    periods: dict[str, dict[str, bytes]] = {}
    for relpath, days in PAST_FILES.items():
        moment = harness.days_ago(days)
        box.file(relpath, content_of(relpath), moment)
        periods.setdefault(date_text(moment), {})[relpath] = content_of(relpath)
    for relpath in TODAY_FILES:
        box.file(relpath, content_of(relpath), time.time())
    return periods


def read_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def files_below(directory: str) -> dict[str, bytes]:
    """Every file below a directory, by its path relative to it, with its bytes."""
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, directory)] = read_bytes(path)
    return found


def lines_of(result: harness.Result) -> list[str]:
    """The program's lines (packers may write between them; their lines come along)."""
    return result.stdout.decode("utf-8", "replace").splitlines(keepends=True)


STATISTICS = re.compile(texts.pattern(texts.STATISTICS_LINE, "(?P<date>[^:]*)", r"(?P<count>\d+)", ".*"))
RESULT = re.compile(texts.pattern(texts.RESULT_LINE, "(?P<date>[^:]*)", r"(?P<code>-?\d+)"))
START = re.compile(texts.pattern(texts.START_LINE, "(?P<command>.*)"))


def statistics(result: harness.Result) -> list[tuple[str, int]]:
    return [(m["date"], int(m["count"])) for line in lines_of(result) if (m := STATISTICS.fullmatch(line))]


def results(result: harness.Result) -> list[tuple[str, int]]:
    return [(m["date"], int(m["code"])) for line in lines_of(result) if (m := RESULT.fullmatch(line))]


def starts(result: harness.Result) -> list[str]:
    return [m["command"] for line in lines_of(result) if (m := START.fullmatch(line))]


RECORDER = """#!/bin/sh
# Logs start and end of one packer run, with its other arguments; each echo is one append.
# The first run waits for a second to start (for a minute at most, when the program runs them
# one after another), so that runs the program starts side by side are seen side by side.
log=$1
shift
echo "start $*" >> "$log"
if [ ! -e "$log.seen" ]; then
  i=0
  while [ "$(grep -c '^start ' "$log")" -lt 2 ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i + 1)); done
  : > "$log.seen"
fi
sleep 0.2
echo "end $*" >> "$log"
"""


MEETING = """n=0
while [ "$(grep -c '^start ' "$log")" -lt {meet:d} ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done
"""


def recorder(box: harness.Sandbox, meet: int = 0) -> tuple[str, str]:
    """A packer script that logs each run's start and end, and its log, beside the tree.

    With `meet`, a run ends only once that many runs have started (or after two minutes, so that a test
    of packers that never meet fails instead of hanging), not after a moment.
    """
    script = os.path.join(box.base, "recorder.sh")
    with open(script, "w") as f:
        f.write(RECORDER.replace("sleep 0.2\n", MEETING.format(meet=meet)) if meet else RECORDER)
    return script, os.path.join(box.base, "log")


def recorded(log: str) -> list[list[str]]:
    """The recorder's events: "start" or "end", then the run's arguments."""
    with open(log) as f:
        return [line.split() for line in f.read().splitlines()]


def run_passes(box: harness.Sandbox, args: list[str], passes: int, *, env: dict[str, str] | None = None,
               time_limit: float = 120) -> harness.Result:
    """Runs the program until its pass number `passes` has gone to sleep, then stops it.

    Returns with exit_code None when it got there; a run that ends earlier gives its exit code.
    """
    full_env = box.environment(env)
    argv = box.command(args, None, full_env)
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=box.tree, env=full_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    out, err = bytearray(), bytearray()
    changed = threading.Condition()

    def pump(stream, sink: bytearray) -> None:
        while chunk := stream.read1(65536):
            with changed:
                sink.extend(chunk)
                changed.notify_all()
        with changed:
            changed.notify_all()

    readers = [threading.Thread(target=pump, args=(s, b), daemon=True) for s, b in ((proc.stdout, out),
                                                                                     (proc.stderr, err))]
    for reader in readers:
        reader.start()
    asleep = False
    with changed:
        while proc.poll() is None and time.monotonic() - start < time_limit:
            if len(harness.SLEEP_LINE.findall(out)) >= passes:
                asleep = True
                break
            changed.wait(0.2)
    running = proc.poll() is None
    if running:
        harness._kill(proc)
    proc.wait()
    for reader in readers:
        reader.join(5)
    proc.stdout.close()
    proc.stderr.close()
    result = harness.Result(None if asleep else proc.returncode, bytes(out), bytes(err), time.monotonic() - start)
    harness.check_for_sanitizer_report(result)
    if running and not asleep:
        raise harness.HarnessError(f"time limit of {time_limit:.0f} s hit, program killed\n{result.describe()}")
    return result


class PassTestCase(harness.ProgramTestCase):
    """Adds checks of whole passes to the harness's test case."""

    def setUp(self) -> None:
        super().setUp()
        self.day_at_start = today_text()

    def guard_midnight(self) -> None:
        """A run across midnight moves "today" into the past: the test then proves nothing."""
        if today_text() != self.day_at_start:
            self.skipTest("the date changed during the test")

    def assertInOrder(self, result: harness.Result, *pieces: str) -> None:
        """Each piece occurs in the output after the one before it."""
        text = result.stdout.decode("utf-8", "replace")
        at = 0
        for piece in pieces:
            found = text.find(piece, at)
            if found < 0:
                self.fail(f"missing, or out of order: {piece!r}\n{result.describe()}")
            at = found + len(piece)

    def assertEndsWithFailureLine(self, result: harness.Result) -> None:
        self.assertExited(result, 2)
        self.assertRegex(lines_of(result)[-1], "^" + texts.FAILURE_PATTERN + "$", result.describe())

    def assertTreeHolds(self, expected: dict[str, bytes]) -> None:
        """Exactly these files, with exactly these bytes, are left in the tree."""
        self.assertEqual(self.box.tree_files(), sorted(expected))
        for relpath, content in expected.items():
            self.assertEqual(read_bytes(os.path.join(self.box.tree, relpath)), content, relpath)
