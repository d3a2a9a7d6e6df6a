"""Stands in for a packer in the nights test: makes the changes planned for its period, runs the real one.

  nights_shim.py shim TOOL ARGS...   in front of TOOL (found on PATH beyond the shim's own directory)
  nights_shim.py flush               while the program flushes the archives (its flush hook)

The test hands it the plan, the log of what it changed and its directories through
TAGESBUND_NIGHTS_PLAN, TAGESBUND_NIGHTS_LOG, TAGESBUND_NIGHTS_SHIMS and TAGESBUND_NIGHTS_SPARE.
"""

from __future__ import annotations

import json
import os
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
    for change in before:
        mutate(change)
    if not after and not during:
        os.execve(real, [tool, *args], env)
    stop = threading.Event()
    growers = [threading.Thread(target=grow, args=(c, stop)) for c in during]
    for grower in growers:
        grower.start()
    code = subprocess.run([real, *args], env=env).returncode
    stop.set()
    for grower in growers:
        grower.join()
    for change in after:
        mutate(change)
    return code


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
        for change in json.load(f)["flush"]:
            mutate(change)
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


if __name__ == "__main__":
    sys.exit(shim(sys.argv[2], sys.argv[3:]) if sys.argv[1] == "shim" else flush())
