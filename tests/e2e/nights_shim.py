"""Stands in for a packer in the nights test: makes the changes planned for its period, runs the real one.

  nights_shim.py shim TOOL ARGS...   in front of TOOL (found on PATH beyond the shim's own directory)
  nights_shim.py flush               while the program flushes the archives (its flush hook)
  nights_shim.py change DELAY        makes the changes on stdin and logs them (started by the other two)

The test hands it the plan, the log of what it changed and its directories through
TAGESBUND_NIGHTS_PLAN, TAGESBUND_NIGHTS_LOG, TAGESBUND_NIGHTS_SHIMS and TAGESBUND_NIGHTS_SPARE.
A test that kills the program with everything it started finds them by TAGESBUND_E2E_MARK: the
changes are made by a process without it, so that a change and its line in the log are made whole.
"""

from __future__ import annotations

import json
import os
import random
import subprocess
import sys
import threading
import time


def period_of(args: list[str], plan: dict) -> str | None:
    """The archive's or the list file's name starts with the period's date text; a list may come on stdin."""
    names = list(args)
    for fd in (0, 1):
        try:
            names.append(os.readlink(f"/proc/self/fd/{fd}"))
        except OSError:
            pass
    return next((os.path.basename(a)[:6] for a in names if os.path.basename(a)[:6] in plan), None)


def shim(tool: str, args: list[str]) -> int:
    """Stands in for a packer: mutates the files planned for its period, runs the real one."""
    own = os.path.realpath(os.environ["TAGESBUND_NIGHTS_SHIMS"])
    path = [d for d in os.environ["PATH"].split(os.pathsep) if d and os.path.realpath(d) != own]
    real = next(os.path.join(d, tool) for d in path if os.access(os.path.join(d, tool), os.X_OK))
    env = dict(os.environ, PATH=os.pathsep.join(path))
    with open(os.environ["TAGESBUND_NIGHTS_PLAN"]) as f:
        whole = json.load(f)
    plan = whole["periods"]
    period = period_of(args, plan)
    planned = plan.get(period, {}) if period else {}
    if whole["together"] and period:
        together(period, len(plan))
    changes = planned.get("changes", [])
    # A packer that takes a while, so that a kill of the program may come while it runs.
    time.sleep(planned.get("delay", 0))
    before = [c for c in changes if c["when"] == "before"]
    after = [c for c in changes if c["when"] == "after"]
    during = [c for c in changes if c["when"] == "during"]
    changed(before)
    if not after and not during:
        os.execve(real, [tool, *args], env)
    stop = threading.Event()
    growers = [threading.Thread(target=grow, args=(c, stop)) for c in during if c["kind"] == "grow"]
    # A change while the packer runs: between the archiver's read and the proof, or during either.
    meanwhile = [c for c in during if c["kind"] != "grow"]
    if meanwhile:
        growers.append(threading.Thread(target=changed, args=(meanwhile, random.uniform(0, 0.05))))
    for grower in growers:
        grower.start()
    code = subprocess.run([real, *args], env=env).returncode
    stop.set()
    for grower in growers:
        grower.join()
    changed(after)
    return code


def changed(changes: list[dict], delay: float = 0) -> None:
    """Makes the changes in a process of their own, in a session of its own and without the mark, which
    ends them whole even when this one is killed (its output keeps the test waiting until it has)."""
    if not changes:
        return
    env = {k: v for k, v in os.environ.items() if k != "TAGESBUND_E2E_MARK"}
    subprocess.run([sys.executable, os.path.abspath(__file__), "change", str(delay)],
                   input=json.dumps(changes).encode(), env=env, start_new_session=True)


def grow(change: dict, stop: threading.Event) -> None:
    """Appends to a file, as a log is written, all the while its packer runs."""
    path = os.fsdecode(bytes.fromhex(change["path"]))
    while not stop.is_set():
        with open(path, "ab") as f:
            f.write(b"a line\n")
        time.sleep(0.001)


def together(period: str, jobs: int) -> None:
    """Holds each job until all of the night's have started (or a while has passed): jobs that share
    an archive then write it at the same moment, unless the program runs them one after another."""
    spare = os.environ["TAGESBUND_NIGHTS_SPARE"]
    open(os.path.join(spare, f"started-{period}-{os.getpid()}"), "w").close()
    deadline = time.monotonic() + 0.5
    while time.monotonic() < deadline and sum(n.startswith("started-") for n in os.listdir(spare)) < jobs:
        time.sleep(0.005)


def flush() -> int:
    """Runs while the program flushes the archives: replaces files it is about to delete."""
    with open(os.environ["TAGESBUND_NIGHTS_PLAN"]) as f:
        changed(json.load(f)["flush"])
    return 0


def mutate(change: dict) -> None:
    path = os.fsdecode(bytes.fromhex(change["path"]))
    data = bytes.fromhex(change["data"])
    if not os.path.isfile(path):
        return
    kind = change["kind"]
    if kind == "remove":  # its owner deletes it
        os.remove(path)
    elif kind == "append":
        with open(path, "ab") as f:
            f.write(data)
    else:
        # Another version under the old last-write time: a new file moved over the name
        # (as mv, cp -p or rsync -a leave it), or the same file rewritten in place.
        mtime_ns = os.stat(path).st_mtime_ns
        # Made outside the tree, whose listing another packer may be reading; moved in whole.
        spare = os.path.join(os.environ["TAGESBUND_NIGHTS_SPARE"], f"shim-{os.getpid()}")
        target = spare if kind == "replace" else path
        with open(target, "r+b" if kind == "rewrite" else "wb") as f:
            f.write(data)
            f.truncate()
        os.utime(target, ns=(mtime_ns, mtime_ns))
        if kind == "replace":
            os.replace(target, path)
    record = {"path": change["path"], "what": f"{kind} {change['when']}"}
    if kind != "remove":
        info = os.stat(path)
        with open(path, "rb") as f:
            record.update(data=f.read().hex(), mtime_ns=info.st_mtime_ns)
    with open(os.environ["TAGESBUND_NIGHTS_LOG"], "a") as log:
        log.write(json.dumps(record) + "\n")


def change(delay: float) -> int:
    changes = json.load(sys.stdin)
    time.sleep(delay)
    for c in changes:
        mutate(c)
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "shim":
        sys.exit(shim(sys.argv[2], sys.argv[3:]))
    if sys.argv[1] == "change":
        sys.exit(change(float(sys.argv[2])))
    sys.exit(flush())
