"""One pass per tree: a second start waits for the packers of an earlier one, even a killed one's."""

from __future__ import annotations

import datetime as _dt
import os
import shutil
import subprocess
import threading
import time
import unittest

import harness
import passes
import texts
from harness import ZONE, days_ago, is_windows, windows_path
from passes import FAKETIME_LIBRARY, content_of
from texts import FREE_LINE, OTHER_USERS_LOCK, WAIT_LINE

HOLDER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "holder.c")

SLEEP_LINE = texts.piece(texts.SUCCESS)
NOBODY = 65534
OTHER_USER = 65533


def as_user(user: int | None) -> list[str]:
    """The prefix that runs a command as `user` (None: as we are)."""
    return [] if user is None else ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"]


class Running:
    """The program started in the background, its output gathered as it comes."""

    def __init__(self, box: harness.Sandbox, args: list[str], prefix: list[str] | None = None,
                 env: dict[str, str] | None = None) -> None:
        env = box.environment(env)
        if is_windows():
            harness._prepare_wine(env)
        argv = (prefix or []) + box.command(args, None, env)
        self.proc = subprocess.Popen(argv, cwd=box.tree, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.out = bytearray()
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._pump, daemon=True)
        self.reader.start()

    def _pump(self) -> None:
        while chunk := self.proc.stdout.read1(65536):
            with self.changed:
                self.out.extend(chunk)
                self.changed.notify_all()

    @property
    def text(self) -> str:
        with self.changed:
            return self.out.decode("utf-8", "replace")

    def wait_for(self, piece: str, what: str, *others: str, times: int = 1) -> None:
        """Until the output holds `piece`, or one of the `others`, `times` times."""
        deadline = time.monotonic() + harness.TIME_LIMIT
        with self.changed:
            while not any(self.out.count(p.encode()) >= times for p in (piece, *others)):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise harness.HarnessError(f"no {what}:\n{self.out.decode('utf-8', 'replace')}")
                self.changed.wait(0.1)

    def stop(self) -> None:
        harness._kill(self.proc)
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


def wait_for_file(path: str) -> None:
    deadline = time.monotonic() + harness.TIME_LIMIT
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise harness.HarnessError(f"{path} never came")
        time.sleep(0.02)


def wait_until(what: str, done) -> None:
    deadline = time.monotonic() + harness.TIME_LIMIT
    while not done():
        if time.monotonic() > deadline:
            raise harness.HarnessError(f"no {what}")
        time.sleep(0.02)


def read_stamp(path: str) -> int:
    with open(path) as f:
        return int(f.read())


LOCK_HOOK = os.environ.get("TAGESBUND_LOCK_HOOK", "")


def held_after_refusal(refused: str, go: str) -> dict[str, str]:
    """The environment in which a refused tree lock makes the program create `refused` and
    wait for `go` before it looks for the holder (lock_hook.c)."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": LOCK_HOOK, "TAGESBUND_TEST_LOCK_REFUSED": refused, "TAGESBUND_TEST_LOCK_GO": go,
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


@unittest.skipIf(is_windows(), "the POSIX program's lock")
class TreeLockTest(passes.PassTestCase):

    def setUp(self) -> None:
        super().setUp()
        self.marks = os.path.join(self.box.base, "marks")
        os.mkdir(self.marks)
        self.box.file("a.txt", content_of("a.txt"), days_ago(2))

    def packer(self, name: str, hold: bool) -> list[str]:
        """A packer that stamps its start and end; with `hold` it runs until the test releases it."""
        wait = f'while [ ! -e "${{0}}/release" ]; do sleep 0.02; done; ' if hold else ""
        return ["sh", "-c", f'date +%s%N > "${{0}}/{name}.start"; {wait}date +%s%N > "${{0}}/{name}.end"',
                self.marks]

    def release(self) -> None:
        with open(os.path.join(self.marks, "release"), "w"):
            pass

    def exclusive_packer(self, name: str, hold: bool) -> list[str]:
        """A packer that marks its start and, through a directory that only one can make at a
        time, any other packer that runs beside it; with `hold` it runs until released."""
        wait = 'while [ ! -e "$0/release" ]; do sleep 0.02; done; ' if hold else ""
        return ["sh", "-c", f'if mkdir "$0/busy" 2>/dev/null; then : > "$0/{name}.start"; {wait}rmdir "$0/busy"; '
                f'else : > "$0/{name}.beside"; : > "$0/{name}.start"; fi', self.marks]

    def hold_the_tree(self, user: int | None = None) -> subprocess.Popen:
        """A process (of `user`, or of our own) that holds the tree's lock until its input is closed."""
        holder = subprocess.Popen(
            [*as_user(user), "python3", "-c", "import fcntl, os, sys; fd = os.open(sys.argv[1], os.O_RDONLY); "
             "fcntl.flock(fd, fcntl.LOCK_EX); print('held', flush=True); sys.stdin.read()", self.box.tree],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        return holder

    def start_then_kill(self) -> None:
        """A first start whose packer runs on after the program was killed (SIGKILL)."""
        first = Running(self.box, self.packer("first", hold=True))
        self.addCleanup(first.stop)
        self.addCleanup(self.release)
        wait_for_file(os.path.join(self.marks, "first.start"))
        first.proc.kill()
        first.proc.wait()

    def test_a_second_start_waits_for_the_packer_of_a_killed_pass(self):
        self.start_then_kill()
        second = Running(self.box, self.packer("second", hold=False))
        self.addCleanup(second.stop)
        second.wait_for(WAIT_LINE, "wait line")
        self.assertFalse(os.path.exists(os.path.join(self.marks, "second.start")), "a packer beside the first")
        self.assertNotIn(texts.piece(texts.SEARCH_BEGINS), second.text, "no walk while the first packer runs")
        self.release()
        second.wait_for(SLEEP_LINE, "end of the second pass")
        self.assertGreater(read_stamp(os.path.join(self.marks, "second.start")),
                           read_stamp(os.path.join(self.marks, "first.end")))
        text = second.text
        self.assertEqual(text.count(WAIT_LINE), 1)
        self.assertInOrder(harness.Result(None, second.out, b"", 0), texts.opening(texts.FIRST_HEADER), WAIT_LINE,
                           FREE_LINE, texts.SEARCH_BEGINS, texts.opening(texts.START_LINE), texts.CLEANUP)

    def test_a_second_start_runs_its_pass_while_the_first_sleeps(self):
        first = Running(self.box, self.packer("first", hold=False))
        self.addCleanup(first.stop)
        first.wait_for(SLEEP_LINE, "end of the first pass")
        second = Running(self.box, self.packer("second", hold=False))
        self.addCleanup(second.stop)
        second.wait_for(SLEEP_LINE, "end of the second pass", WAIT_LINE)
        self.assertNotIn(WAIT_LINE, second.text, "waits for a program that sleeps")
        self.assertTrue(os.path.exists(os.path.join(self.marks, "second.end")))
        self.assertIn(texts.CLEANUP, second.text)

    @unittest.skipUnless(os.path.exists(FAKETIME_LIBRARY), "libfaketime is not installed")
    @unittest.skipIf(os.environ.get("TAGESBUND_EMULATOR"), "libfaketime is a library of the host's processor")
    def test_a_start_that_wakes_waits_for_the_pass_of_another(self):
        # The first start's clock runs sixty times as fast from 23:50 of today: it sleeps for about
        # 13 s of real time, while the second start's packer holds the tree until it is released.
        start = _dt.datetime.now(ZONE).replace(hour=23, minute=50, second=0, microsecond=0)
        first = Running(self.box, self.packer("first", hold=False), env=passes.fast_clock(start))
        self.addCleanup(first.stop)
        first.wait_for(SLEEP_LINE, "end of the first pass")
        marks = [os.path.join(self.marks, f"first.{mark}") for mark in ("start", "end")]
        for mark in marks:
            os.remove(mark)
        second = Running(self.box, self.packer("second", hold=True))
        self.addCleanup(second.stop)
        self.addCleanup(self.release)
        wait_for_file(os.path.join(self.marks, "second.start"))
        first.wait_for(WAIT_LINE, "wait line on waking")
        self.assertFalse(os.path.exists(marks[0]), "a packer beside the second start's")
        self.release()
        first.wait_for(SLEEP_LINE, "end of the first start's second pass", times=2)
        self.assertTrue(all(os.path.exists(mark) for mark in marks), "the second pass packed")
        self.assertNotIn(WAIT_LINE, second.text)
        woken = first.text[first.text.index(texts.opening(texts.WOKEN)):]
        self.assertInOrder(harness.Result(None, woken.encode(), b"", 0), WAIT_LINE, FREE_LINE,
                           texts.SEARCH_BEGINS, texts.opening(texts.START_LINE), texts.CLEANUP, SLEEP_LINE)

    def test_a_start_on_a_free_tree_does_not_wait(self):
        result = self.run_program(self.packer("only", hold=False))
        self.assertSlept(result)
        self.assertNotIn(WAIT_LINE, result.text)
        self.assertNotIn(FREE_LINE, result.text)
        self.assertTrue(os.path.exists(os.path.join(self.marks, "only.end")))

    def test_another_users_lock_is_not_waited_for_but_the_administrators_is(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to hold a lock as another user")
        # The program as root sees every holder's descriptors; as a plain user, only the lock table's
        # taker and its owner tell another user's lock from the administrator's.
        cases = [("another user, found by root", None, NOBODY, False),
                 ("another user, named by the lock table", NOBODY, OTHER_USER, False),
                 ("the administrator, named by the lock table", NOBODY, None, True)]
        os.chmod(self.box.base, 0o755)  # the other user may open the tree, as on a shared machine
        os.chmod(self.marks, 0o777)
        for name, program_user, holder_user, waited in cases:
            with self.subTest(name):
                for mark in os.listdir(self.marks):
                    os.remove(os.path.join(self.marks, mark))
                for root, dirs, names in os.walk(self.box.base):
                    for entry in dirs + names:
                        os.lchown(os.path.join(root, entry), program_user or 0, program_user or 0)
                holder = self.hold_the_tree(holder_user)
                program = None
                try:
                    program = Running(self.box, self.packer("beside", hold=False), prefix=as_user(program_user))
                    program.wait_for(SLEEP_LINE, "end of the pass", WAIT_LINE)
                    if waited:
                        self.assertFalse(os.path.exists(os.path.join(self.marks, "beside.start")))
                        holder.stdin.close()
                        program.wait_for(SLEEP_LINE, "end of the pass")
                        self.assertIn(WAIT_LINE + FREE_LINE + texts.SEARCH_BEGINS, program.text)
                    else:
                        self.assertNotIn(WAIT_LINE, program.text)
                        self.assertIn(OTHER_USERS_LOCK + texts.SEARCH_BEGINS, program.text)
                    self.assertTrue(os.path.exists(os.path.join(self.marks, "beside.end")))
                finally:
                    if program is not None:
                        program.stop()
                    holder.stdin.close()
                    holder.wait()

    def test_a_lock_of_our_own_user_is_waited_for(self):
        holder = self.hold_the_tree()
        waiting = Running(self.box, self.packer("after", hold=False))
        self.addCleanup(waiting.stop)
        waiting.wait_for(WAIT_LINE, "wait line")
        self.assertFalse(os.path.exists(os.path.join(self.marks, "after.start")))
        holder.stdin.close()
        waiting.wait_for(SLEEP_LINE, "end of the pass")
        self.assertIn(WAIT_LINE + FREE_LINE, waiting.text)
        self.assertTrue(os.path.exists(os.path.join(self.marks, "after.end")))

    def test_a_holder_that_lets_go_before_it_is_found_leaves_the_lock_to_be_taken(self):
        if not os.path.exists(LOCK_HOOK):
            self.skipTest("no lock hook in this build")
        holder = self.hold_the_tree()
        refused, go = (os.path.join(self.box.base, name) for name in ("refused", "go"))
        late = Running(self.box, self.exclusive_packer("late", hold=True), env=held_after_refusal(refused, go))
        self.addCleanup(late.stop)
        self.addCleanup(self.release)
        wait_for_file(refused)
        # The holder lets go between the refusal and the search: nobody is found holding the tree.
        holder.stdin.close()
        holder.wait()
        with open(go, "w"):
            pass
        wait_for_file(os.path.join(self.marks, "late.start"))
        third = Running(self.box, self.exclusive_packer("third", hold=False))
        self.addCleanup(third.stop)
        third.wait_for(WAIT_LINE, "wait line", SLEEP_LINE)
        self.assertFalse(os.path.exists(os.path.join(self.marks, "third.start")), "a packer beside the late one")
        self.release()
        third.wait_for(SLEEP_LINE, "end of the third pass")
        late.wait_for(SLEEP_LINE, "end of the late pass")
        self.assertEqual(sorted(os.listdir(self.marks)), ["late.start", "release", "third.start"])
        self.assertNotIn(WAIT_LINE, late.text, "the holder had gone")
        self.assertIn(WAIT_LINE + FREE_LINE, third.text)

    def test_passes_started_together_never_pack_at_once(self):
        # A quick and a slow pass start together; while the slow one packs, a third starts. Whichever
        # takes the tree first, the one refused may find its holder gone: it still packs alone.
        for n in range(15):
            with self.subTest(round=n):
                for name in os.listdir(self.marks):
                    os.remove(os.path.join(self.marks, name))
                quick = Running(self.box, self.exclusive_packer("quick", hold=False))
                slow = Running(self.box, self.exclusive_packer("slow", hold=True))
                starts = [quick, slow]
                try:
                    wait_for_file(os.path.join(self.marks, "slow.start"))
                    third = Running(self.box, self.exclusive_packer("third", hold=False))
                    starts.append(third)
                    wait_until("wait line or packer of the third start",
                               lambda: WAIT_LINE in third.text or os.path.exists(os.path.join(self.marks,
                                                                                              "third.start")))
                    self.release()
                    for start in starts:
                        start.wait_for(SLEEP_LINE, "end of a pass")
                finally:
                    for start in starts:
                        start.stop()
                self.assertEqual(sorted(os.listdir(self.marks)), ["quick.start", "release", "slow.start",
                                                                   "third.start"], "packers at once")


def build_holder() -> str:
    """The Windows test packer (holder.c), built once per build tree."""
    home = os.environ.get("TAGESBUND_BUILD_DIR") or os.path.dirname(harness.BINARY)
    exe = os.path.join(home, "e2e-holder.exe")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(HOLDER_SOURCE):
        compiler = shutil.which("x86_64-w64-mingw32-gcc-posix") or shutil.which("x86_64-w64-mingw32-gcc")
        if compiler is None:
            raise harness.HarnessError("no MinGW-w64 C compiler to build the test packer")
        part = f"{exe}.{os.getpid()}.tmp"
        done = subprocess.run([compiler, "-municode", "-static", "-O1", "-Wall", "-Wextra", "-Werror", "-o", part,
                               HOLDER_SOURCE], capture_output=True, text=True)
        if done.returncode != 0:
            raise harness.HarnessError(f"the test packer does not build:\n{done.stderr}")
        os.replace(part, exe)
    return exe


def unix_processes_naming(*pieces: str) -> list[int]:
    """The processes whose command line holds every piece (Wine's processes show their Windows line)."""
    lines = ((pid, cmdline.replace(b"\0", b" ").decode("utf-8", "replace"))
             for pid, cmdline in harness.processes("cmdline"))
    return [pid for pid, line in lines if all(piece in line for piece in pieces)]


@unittest.skipUnless(is_windows(), "tagesbund.exe under Wine")
class WineTreeLockTest(passes.PassTestCase):
    """The same promise on Windows: a packer of a killed pass keeps a second start waiting."""

    def setUp(self) -> None:
        super().setUp()
        self.marks = os.path.join(self.box.base, "marks")
        os.mkdir(self.marks)
        self.box.file("a.txt", content_of("a.txt"), days_ago(2))
        self.holder = windows_path(build_holder())
        self.release_file = os.path.join(self.marks, "release")

    def release(self) -> None:
        with open(self.release_file, "w"):
            pass

    def test_a_second_start_waits_for_the_packer_of_a_killed_pass(self):
        first = Running(self.box, [self.holder, windows_path(self.marks), "first", windows_path(self.release_file)])
        self.addCleanup(first.stop)
        self.addCleanup(self.release)
        wait_for_file(os.path.join(self.marks, "first.start"))
        # The program alone, not its packer: Wine shows each process under its Windows command line,
        # which names this test's own directory (other runs on the machine may start theirs).
        (program,) = unix_processes_naming("tagesbund.exe", windows_path(self.marks), "first")
        os.kill(program, 9)
        second = Running(self.box, [self.holder, windows_path(self.marks), "second"])
        self.addCleanup(second.stop)
        second.wait_for(WAIT_LINE, "wait line")
        self.assertFalse(os.path.exists(os.path.join(self.marks, "second.start")), "a packer beside the first")
        self.assertNotIn(texts.piece(texts.SEARCH_BEGINS), second.text)
        self.release()
        second.wait_for(SLEEP_LINE, "end of the second pass")
        self.assertGreater(read_stamp(os.path.join(self.marks, "second.start")),
                           read_stamp(os.path.join(self.marks, "first.end")))
        self.assertEqual(second.text.count(WAIT_LINE), 1)
        self.assertIn(WAIT_LINE + FREE_LINE, second.text.replace("\r\n", "\n"))

    def test_a_second_start_runs_its_pass_while_the_first_sleeps(self):
        first = Running(self.box, [self.holder, windows_path(self.marks), "first"])
        self.addCleanup(first.stop)
        first.wait_for(SLEEP_LINE, "end of the first pass")
        second = Running(self.box, [self.holder, windows_path(self.marks), "second"])
        self.addCleanup(second.stop)
        # Wine may close the first packer's inherited handle on the tree a moment after that packer
        # ended: the second start may wait for it, but not for the first start, which sleeps on.
        second.wait_for(SLEEP_LINE, "end of the second pass while the first sleeps")
        text = second.text.replace("\r\n", "\n")
        if WAIT_LINE in text:
            self.assertIn(WAIT_LINE + FREE_LINE + texts.SEARCH_BEGINS, text)
        self.assertTrue(os.path.exists(os.path.join(self.marks, "second.end")))
        self.assertIsNone(first.proc.poll())
        self.assertNotIn("wieder aufgeweckt", first.text)

    def test_a_refusal_whose_cause_cannot_be_shown_is_waited_for(self):
        # No pass holds the tree, but an open that does not share adding files keeps the lock from
        # us: a holder that let go meanwhile looks the same, so it is asked again, then waited for.
        env = self.box.environment()
        harness._prepare_wine(env)
        reader = subprocess.Popen([harness.WINE, self.holder, windows_path(self.marks), "reader",
                                   windows_path(self.release_file), windows_path(self.box.tree)],
                                  cwd=self.box.base, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(reader.wait)
        self.addCleanup(self.release)
        wait_for_file(os.path.join(self.marks, "reader.start"))
        waiting = Running(self.box, [self.holder, windows_path(self.marks), "after"])
        self.addCleanup(waiting.stop)
        waiting.wait_for(WAIT_LINE.rstrip("\n"), "wait line", SLEEP_LINE)
        self.assertFalse(os.path.exists(os.path.join(self.marks, "after.start")), "a pass beside the reader")
        self.release()
        self.assertEqual(reader.wait(), 0)
        waiting.wait_for(SLEEP_LINE, "end of the pass")
        self.assertIn(WAIT_LINE + FREE_LINE, waiting.text.replace("\r\n", "\n"))
        self.assertTrue(os.path.exists(os.path.join(self.marks, "after.end")))

    def test_a_start_on_a_free_tree_does_not_wait(self):
        result = self.run_program([self.holder, windows_path(self.marks), "only"])
        self.assertSlept(result)
        self.assertNotIn(WAIT_LINE, result.text)
        self.assertTrue(os.path.exists(os.path.join(self.marks, "only.end")))
