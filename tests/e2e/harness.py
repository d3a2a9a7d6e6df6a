"""Runs the real program in a private temporary tree and reads what it prints.

Environment (set by ctest):
  TAGESBUND_MODE    native | wine
  TAGESBUND_BINARY  the program (tagesbund or tagesbund.exe)
  TAGESBUND_PACK_BINARY  its packer (tagesbund-pack or tagesbund-pack.exe)
  TAGESBUND_WINE    wrapper that runs a Windows program under Wine (wine mode)
  TAGESBUND_EMULATOR  command that runs a cross-built POSIX program (blank-separated), if any

A run ends in one of two ways: the program exits by itself (its exit code is
returned), or a pass reports success and goes to sleep until 0:03 (the harness
then kills it). Anything else hits the time limit and fails the test loudly.
"""

from __future__ import annotations

import datetime as _dt
import os
import re
import selectors
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid
from collections.abc import Callable, Iterator
from dataclasses import dataclass
from zoneinfo import ZoneInfo

import texts

MODE = os.environ.get("TAGESBUND_MODE", "native")
BINARY = os.environ.get("TAGESBUND_BINARY", "")
PACK_BINARY = os.environ.get("TAGESBUND_PACK_BINARY", "")
WINE = os.environ.get("TAGESBUND_WINE", "")
EMULATOR = os.environ.get("TAGESBUND_EMULATOR", "").split()
TZ_NAME = "Europe/Berlin"
ZONE = ZoneInfo(TZ_NAME)
TIME_LIMIT = float(os.environ.get("TAGESBUND_E2E_TIME_LIMIT", "120" if MODE == "wine" else "60"))
# Beside each list file: what deletion compares with the file the walk saw.
IDENTITY_SUFFIX = ".ident"
PROOF_SUFFIX = ".proof"  # our packer's, beside a list it proved
PROVEN_RECORD = 64  # bytes: the identity record, then 1 where the line was proven

# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print when they find a fault.
SANITIZER_REPORT = re.compile(rb"ERROR: (?:Address|Leak)Sanitizer|runtime error:")

SLEEP_LINE = re.compile(texts.SUCCESS_PATTERN.encode())


def is_windows() -> bool:
    return MODE == "wine"


class HarnessError(AssertionError):
    """The run did not end as a test may expect; carries what was printed."""


def check_for_sanitizer_report(result: "Result") -> None:
    """A sanitizer's report fails the test, whatever the program did next."""
    if SANITIZER_REPORT.search(result.stderr):
        raise HarnessError(f"sanitizer report\n{result.describe()}")


@dataclass
class Result:
    exit_code: int | None  # None: asleep after a successful pass, stopped by the harness
    stdout: bytes
    stderr: bytes
    seconds: float

    @property
    def slept(self) -> bool:
        return self.exit_code is None

    @property
    def text(self) -> str:
        return self.stdout.decode("utf-8")  # strict: output must be valid UTF-8

    def describe(self) -> str:
        return (f"exit code: {self.exit_code}\n--- stdout ---\n{self.stdout.decode('utf-8', 'replace')}"
                f"\n--- stderr ---\n{self.stderr.decode('utf-8', 'replace')}")


# ---------------------------------------------------------------------------
# Windows command lines

def quote_argument(arg: str) -> str:
    """One argument for a Windows command line, quoted as a Windows user would.

    An argument with a blank, tab or double quote is quoted; backslashes before
    a quote are doubled; an option token keeps its letter and "=" outside.
    """
    if arg == "":
        return '""'
    if not any(c in arg for c in ' \t"'):
        return arg
    head = ""
    if len(arg) >= 2 and arg[1] == "=":
        head, arg = arg[:2], arg[2:]
    out = [head, '"']
    backslashes = 0
    for c in arg:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            out.append("\\" * (2 * backslashes + 1) + '"')
        else:
            out.append("\\" * backslashes + c)
        backslashes = 0
    out.append("\\" * (2 * backslashes) + '"')
    return "".join(out)


def join_arguments(args: list[str]) -> str:
    return " ".join(quote_argument(a) for a in args)


def windows_path(path: str) -> str:
    """The path under which a Windows program sees a local file (Wine's Z: drive)."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def _wine_prefix() -> str:
    # Same prefix as every other Wine test of this user, whatever TMPDIR a test sets.
    if os.environ.get("WINEPREFIX"):
        return os.environ["WINEPREFIX"]
    if os.environ.get("TAGESBUND_WINEPREFIX"):
        return os.environ["TAGESBUND_WINEPREFIX"]
    return os.path.join(os.environ.get("TMPDIR") or "/tmp", f"tagesbund-wine-{os.getuid()}")


_wine_ready = False
_launcher = ""
LAUNCHER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launch.c")


def _build_launcher() -> str:
    """The Windows launcher (launch.c), built once per build tree or temporary directory."""
    global _launcher
    if _launcher:
        return _launcher
    home = os.environ.get("TAGESBUND_BUILD_DIR") or tempfile.gettempdir()
    exe = os.path.join(home, "e2e-launch.exe")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(LAUNCHER_SOURCE):
        compiler = shutil.which("x86_64-w64-mingw32-gcc-posix") or shutil.which("x86_64-w64-mingw32-gcc")
        if compiler is None:
            raise HarnessError("no MinGW-w64 C compiler to build the Wine launcher")
        part = f"{exe}.{os.getpid()}.tmp"
        done = subprocess.run([compiler, "-municode", "-static", "-O1", "-Wall", "-Wextra", "-Werror", "-o", part,
                               LAUNCHER_SOURCE], capture_output=True, text=True)
        if done.returncode != 0:
            raise HarnessError(f"the Wine launcher does not build:\n{done.stderr}")
        os.replace(part, exe)
    _launcher = exe
    return exe


def _prepare_wine(env: dict[str, str]) -> None:
    """Makes the prefix and starts a lasting wineserver once, outside any test's time limit.

    Whatever starts the server also starts Wine's background services, which inherit
    its standard handles: started from a test, they would hold the test's pipes open.
    """
    global _wine_ready
    if _wine_ready:
        return
    quiet = dict(env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 timeout=600)
    # "-p" makes a new server lasting but fails while one runs; so before and after the
    # wrapper's first run, which may have to make the prefix first.
    subprocess.run(["wineserver", "-p"], **quiet)
    if subprocess.run([WINE, "cmd", "/c", "exit", "0"], **quiet).returncode != 0:
        raise HarnessError("Wine does not start")
    subprocess.run(["wineserver", "-p"], **quiet)
    _wine_ready = True


# ---------------------------------------------------------------------------
# Times

def local_time(year: int, month: int, day: int, hour: int = 12, minute: int = 0, second: int = 0) -> float:
    """A moment of the test zone's wall clock, as a POSIX timestamp."""
    return _dt.datetime(year, month, day, hour, minute, second, tzinfo=ZONE).timestamp()


def days_ago(days: int, hour: int = 12) -> float:
    """Noon (or `hour`) of the local day `days` before today."""
    today = _dt.datetime.now(ZONE).date()
    then = today - _dt.timedelta(days=days)
    return local_time(then.year, then.month, then.day, hour)


def _read_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------------------
# A private tree and temporary directory per test

class Sandbox:
    """base/tree is the program's current directory, base/tmp its TMPDIR (TEMP)."""

    def __init__(self) -> None:
        self.base = os.path.realpath(tempfile.mkdtemp(prefix="tagesbund-e2e-"))
        self.tree = os.path.join(self.base, "tree")
        self.tmp = os.path.join(self.base, "tmp")
        os.mkdir(self.tree)
        os.mkdir(self.tmp)

    def cleanup(self) -> None:
        shutil.rmtree(self.base, ignore_errors=True)

    # -- files

    def file(self, relpath: str, content: bytes | str = b"", mtime: float | None = None) -> str:
        """Makes tree/relpath (and its directories) with the given last-write time."""
        path = os.path.join(self.tree, relpath)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
        return path

    def files(self, wanted: dict[str, tuple[bytes | str, float | None]]) -> None:
        """Makes many files: {relpath: (content, mtime)}."""
        for relpath, (content, mtime) in wanted.items():
            self.file(relpath, content, mtime)

    def tree_files(self) -> list[str]:
        """Every file below tree, as sorted relative POSIX paths."""
        found = []
        for root, _, names in os.walk(self.tree):
            for name in names:
                found.append(os.path.relpath(os.path.join(root, name), self.tree).replace(os.sep, "/"))
        return sorted(found)

    # -- list directories

    def list_directories(self) -> list[str]:
        """The list directories that passes made and left in the temporary directory."""
        return sorted(os.path.join(self.tmp, n) for n in os.listdir(self.tmp)
                      if n.lower().startswith("kvp") and os.path.isdir(os.path.join(self.tmp, n)))

    def lists(self, identities: bool = False) -> dict[str, dict[str, bytes]]:
        """{list directory name: {list file name: its bytes}}; the identity and proof files
        beside each list file (IDENTITY_SUFFIX, PROOF_SUFFIX) only when asked for."""
        return {os.path.basename(d): {n: _read_bytes(os.path.join(d, n)) for n in sorted(os.listdir(d))
                                      if identities or not n.endswith((IDENTITY_SUFFIX, PROOF_SUFFIX))}
                for d in self.list_directories()}

    def temp_entries(self) -> list[str]:
        """What the program left in its temporary directory."""
        return sorted(os.listdir(self.tmp))

    # -- how the program names things

    @property
    def cwd_text(self) -> str:
        """The current directory as the program reports it."""
        return windows_path(self.tree) if is_windows() else self.tree

    # -- running

    def environment(self, extra: dict[str, str] | None = None) -> dict[str, str]:
        env = dict(os.environ)
        env.update({"LC_ALL": "C.UTF-8", "TZ": TZ_NAME})
        env.pop("LANG", None)
        env.pop("LANGUAGE", None)
        if is_windows():
            # Wine keeps its server's socket under TMPDIR: a TMPDIR per test would start
            # a wineserver per test. The program's own temporary directory is TEMP there.
            env["WINEPREFIX"] = _wine_prefix()
            env["WINEDEBUG"] = "-all"
        else:
            env["TMPDIR"] = self.tmp
        if extra:
            env.update(extra)
        return env

    def command(self, args: list[str], raw_tail: str | None, env: dict[str, str]) -> list[str]:
        if not is_windows():
            if raw_tail is not None:
                raise ValueError("a raw command line exists only on Windows")
            return [*EMULATOR, BINARY, *args]
        # Wine hands TEMP and TMP to its programs from its own registry, not from the
        # environment, and quotes each argument on its own: the launcher sets both and
        # starts the program with a command line passed on character for character.
        program = quote_argument(windows_path(BINARY))
        tail = raw_tail if raw_tail is not None else join_arguments(args)
        line = program + (" " + tail if tail or raw_tail is not None else "")
        env["TAGESBUND_E2E_TEMP"] = windows_path(self.tmp)
        env["TAGESBUND_E2E_LINE"] = line
        return [WINE, _build_launcher()]

    def run(self, args: list[str], *, raw_tail: str | None = None, env: dict[str, str] | None = None,
            time_limit: float | None = None, prefix: list[str] | None = None) -> Result:
        """Runs the program in tree with args; returns once it exits or sleeps.

        raw_tail (Windows only) is the command line after the program's name, verbatim;
        prefix a command that runs it (such as one that changes the user).
        """
        if not BINARY:
            raise HarnessError("TAGESBUND_BINARY is not set")
        full_env = self.environment(env)
        if is_windows():
            _prepare_wine(full_env)
        argv = (prefix or []) + self.command(args, raw_tail, full_env)
        limit = TIME_LIMIT if time_limit is None else time_limit
        return _run_until_sleep(argv, self.tree, full_env, limit)


def _start(argv: list[str], cwd: str, env: dict[str, str],
           selector: selectors.BaseSelector) -> tuple[subprocess.Popen, bytearray, bytearray]:
    """Starts argv with its output and error on pipes that selector watches; gives it and what they bring."""
    # A session of its own, so that one kill takes the program and anything it started.
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    out, err = bytearray(), bytearray()
    for pipe, sink in ((proc.stdout, out), (proc.stderr, err)):
        os.set_blocking(pipe.fileno(), False)
        selector.register(pipe.fileno(), selectors.EVENT_READ, sink)
    return proc, out, err


def _read(selector: selectors.BaseSelector, timeout: float) -> bool:
    """Reads what the pipes bring within timeout, and forgets a pipe at its end; False once nothing came."""
    events = selector.select(timeout)
    for key, _ in events:
        chunk = os.read(key.fd, 65536)
        if chunk:
            key.data.extend(chunk)
        else:
            selector.unregister(key.fd)
    return bool(events)


def _ended(proc: subprocess.Popen, out: bytearray, err: bytearray, asleep: bool, start: float) -> Result:
    """The result of a run whose program has been reaped; a sanitizer's report fails it."""
    proc.stdout.close()
    proc.stderr.close()
    result = Result(None if asleep else proc.returncode, bytes(out), bytes(err), time.monotonic() - start)
    check_for_sanitizer_report(result)
    return result


def _run_until_sleep(argv: list[str], cwd: str, env: dict[str, str], limit: float) -> Result:
    start = time.monotonic()
    with selectors.DefaultSelector() as selector:
        proc, out, err = _start(argv, cwd, env, selector)

        def pump(timeout: float) -> bool:
            """Reads what is there within timeout; False once nothing more came."""
            return bool(selector.get_map()) and _read(selector, timeout)

        asleep = False
        while True:
            if SLEEP_LINE.search(out):
                asleep = proc.poll() is None  # ending by itself after that line it never may
                break
            if proc.poll() is not None:
                break
            left = limit - (time.monotonic() - start)
            if left <= 0:
                break
            if not pump(min(left, 0.2)):
                time.sleep(0.01)  # both pipes closed, or a quiet moment: poll the exit again

        timed_out = False
        if proc.poll() is None:
            timed_out = not asleep
            _kill(proc)
        proc.wait()
        # What it wrote is in the pipes now. Do not wait for their end: a process that
        # inherited them (a packer in a session of its own, Wine's services) may hold them.
        while pump(0.3):
            pass
    result = _ended(proc, out, err, asleep, start)
    if timed_out:
        raise HarnessError(f"time limit of {limit:.0f} s hit, program killed\n{result.describe()}")
    return result


def run_and_kill(sandbox: "Sandbox", args: list[str], after: float, *, env: dict[str, str] | None = None,
                 time_limit: float | None = None) -> tuple[Result, bool]:
    """Runs the program as Sandbox.run does, but sends SIGKILL to the program alone after `after` seconds.

    Packers it started live on in their own sessions; this returns once they have ended too
    (they hold the program's output pipes). Gives the result and whether the kill came before
    the pass went to sleep or the program ended.
    """
    if is_windows():
        raise HarnessError("a kill of the program alone is only done natively")

    def kill(proc: subprocess.Popen) -> bool:
        proc.kill()
        return True

    result, killed = _run_and_kill_when(sandbox, args, sandbox.environment(env), time_limit,
                                        lambda seconds: seconds >= after, kill,
                                        lambda seconds: min(0.05, max(0.0, after - seconds)))
    return result, killed is not None


def _run_and_kill_when(sandbox: "Sandbox", args: list[str], full_env: dict[str, str], time_limit: float | None,
                       kill_now: Callable[[float], bool], kill: Callable[[subprocess.Popen], object],
                       wait: Callable[[float], float]) -> tuple[Result, object]:
    """Runs the program until its output pipes end (packers in sessions of their own hold them too); once
    kill_now(seconds since the start) is true before the pass went to sleep or the program ended,
    kill(program) ends what it means to. Until then wait(seconds since the start) says how long to wait
    for output at a time: the kill is looked for often.

    Gives the result and what kill gave (None without a kill).
    """
    argv = sandbox.command(args, None, full_env)
    limit = TIME_LIMIT if time_limit is None else time_limit
    start = time.monotonic()
    killed = None
    asleep = False
    with selectors.DefaultSelector() as selector:
        proc, out, err = _start(argv, sandbox.tree, full_env, selector)
        while selector.get_map() and time.monotonic() - start < limit:
            timeout = 0.2  # after the kill or the sleep, only the packers' ends are awaited
            if killed is None and not asleep and proc.poll() is None:
                if SLEEP_LINE.search(out):
                    asleep = True
                    _kill(proc)
                elif kill_now(time.monotonic() - start):
                    killed = kill(proc)
                else:
                    timeout = wait(time.monotonic() - start)
            _read(selector, timeout)
        timed_out = bool(selector.get_map())
    if proc.poll() is None:
        _kill(proc)
    proc.wait()
    result = _ended(proc, out, err, asleep, start)
    if timed_out:
        raise HarnessError(f"time limit of {limit:.0f} s hit with packers still running\n{result.describe()}")
    return result, killed


_pack_directory = ""


def pack_directory() -> str:
    """A directory for PATH that holds tagesbund-pack alone, as an installed packer is found by name
    (under an emulator, a script that runs the cross-built one through it)."""
    global _pack_directory
    if _pack_directory:
        return _pack_directory
    if not PACK_BINARY:
        raise HarnessError("TAGESBUND_PACK_BINARY is not set")
    home = os.environ.get("TAGESBUND_BUILD_DIR") or tempfile.gettempdir()
    directory = os.path.join(home, f"e2e-pack-{os.getpid()}")
    os.makedirs(directory, exist_ok=True)
    program = os.path.join(directory, "tagesbund-pack")
    if EMULATOR:
        with open(program + ".tmp", "w") as f:
            f.write("#!/bin/sh\nexec " + " ".join(map(shlex.quote, [*EMULATOR, os.path.abspath(PACK_BINARY)]))
                    + ' "$@"\n')
        os.chmod(program + ".tmp", 0o755)
        os.replace(program + ".tmp", program)
    elif not os.path.islink(program):
        os.symlink(os.path.abspath(PACK_BINARY), program)
    _pack_directory = directory
    return directory


def with_pack(env: dict[str, str] | None = None) -> dict[str, str]:
    """The environment with tagesbund-pack on PATH, before the PATH that env or the test's own gives."""
    env = dict(env or {})
    env["PATH"] = pack_directory() + os.pathsep + env.get("PATH", os.environ.get("PATH", ""))
    return env


MARK = "TAGESBUND_E2E_MARK"


def processes(what: str) -> Iterator[tuple[int, bytes]]:
    """Each process with its /proc file `what` (cmdline, environ), where that can still be read."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/{what}", "rb") as f:
                yield int(name), f.read()
        except OSError:  # gone, or another user's
            pass


def _marked(token: bytes) -> list[int]:
    """The live processes whose environment holds the mark: everything a run started, in whatever session."""
    return [pid for pid, environ in processes("environ") if token in environ.split(b"\0")]


def kill_marked(token: bytes) -> int:
    """SIGKILL to every process with the mark, until none is left; gives how many there were.

    A process that forks while the list is taken leaves a child with the mark, found the next round.
    """
    killed: set[int] = set()
    while True:
        alive = [pid for pid in _marked(token) if pid not in killed or _running(pid)]
        if not alive:
            return len(killed)
        for pid in alive:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            killed.add(pid)


def _running(pid: int) -> bool:
    """Not yet a zombie: a killed process's environment may still be read until it is reaped."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            return f.read().rsplit(b")", 1)[1].split()[0] not in (b"Z", b"X")
    except OSError:
        return False


def run_and_kill_all(sandbox: "Sandbox", args: list[str], kill_now, *, env: dict[str, str] | None = None,
                     time_limit: float | None = None) -> tuple[Result, int | None]:
    """Runs the program as Sandbox.run does; once kill_now(seconds since the start) is true, sends SIGKILL
    to the program and to every process it started, its packers and their archivers in their own
    sessions included (found by a mark in their environment), as a power cut would end them.

    Gives the result and, when the kill came before the pass went to sleep or the program ended, the
    number of processes it ended besides the program (else None).
    """
    if is_windows():
        raise HarnessError("a kill of the program and its packers is only done natively")
    token = f"{MARK}={uuid.uuid4().hex}"
    full_env = sandbox.environment(env)
    full_env[MARK] = token.split("=", 1)[1]
    try:
        return _run_and_kill_when(sandbox, args, full_env, time_limit, kill_now,
                                  lambda proc: kill_marked(token.encode()) - 1, lambda seconds: 0.005)
    finally:
        # Whatever lived on (a packer of a pass that went to sleep) ends with the run.
        kill_marked(token.encode())


def _kill(proc: subprocess.Popen) -> None:
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# ---------------------------------------------------------------------------
# Test base

class ProgramTestCase(unittest.TestCase):
    """A fresh sandbox per test; self.box, self.run_program."""

    maxDiff = None

    def setUp(self) -> None:
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)

    def run_program(self, args: list[str], **kwargs) -> Result:
        return self.box.run(args, **kwargs)

    def assertSlept(self, result: Result) -> None:
        if not result.slept:
            self.fail(f"the pass did not go to sleep\n{result.describe()}")

    def assertExited(self, result: Result, code: int) -> None:
        if result.exit_code != code:
            self.fail(f"expected exit code {code}\n{result.describe()}")
