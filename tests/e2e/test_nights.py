"""Nothing is lost across nights: random trees, two passes each, with real packers in the recommended setups.

Night 1 runs to its end or is killed at a random moment (the program alone; packers it
started run on to their end). Then files with past dates are added to periods already
packed, some of them under names that were packed before. While night 2's packers run,
a shim in front of the real packer appends to or replaces files of the period being
packed, before the packer starts or after it has read them. Night 2 runs to its end.

Afterwards the latest version of every file either stands in the tree unchanged or, once
gone, lies byte for byte in its own period's archive. Each packer must have archived and
deleted something over the trees run.

TAGESBUND_NIGHTS_SEEDS picks the trees ("0-500", "7", "3,9,20-30"); the default is a small
set for every run. TAGESBUND_NIGHTS_PACKERS picks packers by name ("7z,zip").
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import time


def shim(tool: str, args: list[str]) -> int:
    """Stands in for a packer: mutates the files planned for its period, runs the real one."""
    own = os.path.realpath(os.environ["TAGESBUND_NIGHTS_SHIMS"])
    path = [d for d in os.environ["PATH"].split(os.pathsep) if d and os.path.realpath(d) != own]
    real = next(os.path.join(d, tool) for d in path if os.access(os.path.join(d, tool), os.X_OK))
    env = dict(os.environ, PATH=os.pathsep.join(path))
    with open(os.environ["TAGESBUND_NIGHTS_PLAN"]) as f:
        plan = json.load(f)
    # The archive's name or the list file's name starts with the period's date text.
    period = next((os.path.basename(a)[:6] for a in args if os.path.basename(a)[:6] in plan), None)
    planned = plan.get(period, {}) if period else {}
    changes = planned.get("changes", [])
    # A packer that takes a while, so that a kill of the program may come while it runs.
    time.sleep(planned.get("delay", 0))
    before = [c for c in changes if c["when"] == "before"]
    after = [c for c in changes if c["when"] == "after"]
    for change in before:
        mutate(change)
    if not after:
        os.execve(real, [tool, *args], env)
    code = subprocess.run([real, *args], env=env).returncode
    for change in after:
        mutate(change)
    return code


def mutate(change: dict) -> None:
    path = os.fsdecode(bytes.fromhex(change["path"]))
    data = bytes.fromhex(change["data"])
    if not os.path.isfile(path):
        return
    kind = change["kind"]
    if kind == "append":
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
    info = os.stat(path)
    with open(path, "rb") as f:
        now = f.read()
    record = {"path": change["path"], "data": now.hex(), "mtime_ns": info.st_mtime_ns,
              "what": f"{kind} {change['when']} its packer"}
    with open(os.environ["TAGESBUND_NIGHTS_LOG"], "a") as log:
        log.write(json.dumps(record) + "\n")


if __name__ == "__main__" and sys.argv[1:2] == ["shim"]:
    sys.exit(shim(sys.argv[2], sys.argv[3:]))

# ---------------------------------------------------------------------------
# The test (the shim above needs none of this)

import concurrent.futures  # noqa: E402
import random  # noqa: E402
import shlex  # noqa: E402
import shutil  # noqa: E402
import tarfile  # noqa: E402
import unittest  # noqa: E402
from dataclasses import dataclass, field  # noqa: E402

import harness  # noqa: E402
from harness import is_windows  # noqa: E402
from passes import date_text  # noqa: E402
from test_property import member_path, odd_name, parse_seeds, zip_members  # noqa: E402

DEFAULT_SEEDS = "0-19"
SECOND = 1_000_000_000


@dataclass(frozen=True)
class Packer:
    name: str
    args: tuple[str, ...]
    tools: tuple[str, ...]  # the first one gets the shim
    archives: str  # what follows the date text in the names of a period's archives


PACKERS = (
    # 7-Zip's "u" keeps an archived file over one on disk with the same or an older time (the
    # same file rewritten with its time put back, a copy brought in with its old date), which
    # would then be deleted unpacked: -ux2z2 packs it from disk in both cases.
    Packer("7z", ("c=1", "p=/", "w=LF", "x=1", "y=65001", "7za", "u", "-ux2z2", "-scsUTF-8", "-spd", "$2.zip",
            "-i@$1"),
           ("7za",), ".zip"),
    Packer("zip", ("x=1", "sh", "-c", "zip -q -y $2.zip -@ < $1"), ("zip",), ".zip"),
    # Appending to an uncompressed archive keeps what an earlier pass of the period packed.
    Packer("tar", ("x=1", "e=*.tar", "tar", "-rf", "$2.tar", "--verbatim-files-from", "-T", "$1"), ("tar",),
           ".tar"),
)


# ---------------------------------------------------------------------------
# Trees and what happens to them

def is_utf8(path: bytes) -> bool:
    try:
        path.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def past_moment(rng: random.Random, days: int) -> int:
    start = harness.days_ago(days, 0)
    return int((start + rng.uniform(0, 86_399)) * SECOND)


def new_name(rng: random.Random, taken: set[bytes], dirs: list[bytes]) -> bytes:
    while True:
        name = rng.choice(dirs) + odd_name(rng, False)
        # Names that 7-Zip's UTF-8 list cannot hold make a whole pass fail: not this test's matter.
        if is_utf8(name) and name not in taken and name + b"/" not in dirs:
            return name


def make_dirs(rng: random.Random) -> list[bytes]:
    dirs = [b""]
    for _ in range(rng.randint(0, 3)):
        while True:
            d = rng.choice(dirs) + odd_name(rng, False) + b"/"
            if is_utf8(d) and d not in dirs:
                dirs.append(d)
                break
    return dirs


def content(rng: random.Random, name: bytes) -> bytes:
    return name + b"\n" + bytes(rng.randrange(256) for _ in range(rng.randint(0, 48)))


@dataclass
class Version:
    data: bytes
    mtime_ns: int


def write(tree: str, path: bytes, version: Version) -> None:
    full = os.path.join(os.fsencode(tree), path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(version.data)
    os.utime(full, ns=(version.mtime_ns, version.mtime_ns))


def scan(tree: str) -> dict[bytes, Version]:
    found: dict[bytes, Version] = {}
    root = os.fsencode(tree)
    for where, _, names in os.walk(root):
        for name in names:
            full = os.path.join(where, name)
            with open(full, "rb") as f:
                found[os.path.relpath(full, root)] = Version(f.read(), os.stat(full).st_mtime_ns)
    return found


def plan_changes(rng: random.Random, files: dict[bytes, Version]) -> dict[str, dict]:
    """Appends and replacements for the shim to make while the packers of night 2 run."""
    plan: dict[str, dict] = {}
    for path, version in files.items():
        plan.setdefault(date_text(version.mtime_ns / SECOND), {"delay": rng.choice((0, 0, rng.uniform(0, 0.3))),
                                                               "changes": []})
        if rng.random() >= 0.4:
            continue
        kind = rng.choice(("append", "replace", "rewrite"))
        extra = b"appended line\n" if kind == "append" else None
        if kind == "rewrite":  # same size, other bytes
            extra = bytes((b + 1) % 256 for b in version.data) or b"x"
        elif kind == "replace":
            extra = b"another version of " + path + bytes([rng.randrange(256)])
        plan[date_text(version.mtime_ns / SECOND)]["changes"].append(
            {"path": path.hex(), "kind": kind, "when": rng.choice(("before", "after")), "data": extra.hex()})
    return plan


def plan_night(rng: random.Random, tree: str, model: dict[bytes, Version], include_today: bool, day: str,
               plan_file: str) -> None:
    """Plans changes to files that the coming night will pack (the shim makes them, and logs what it made)."""
    present = {p: v for p, v in scan(tree).items() if p in model}
    if not include_today:
        present = {p: v for p, v in present.items() if date_text(v.mtime_ns / SECOND) != day}
    with open(plan_file, "w") as f:
        json.dump(plan_changes(rng, present), f)


def take_changes(log_file: str, model: dict[bytes, Version], history: dict[bytes, list[str]], night: int) -> int:
    """Takes the versions that the shim made into the model; gives their number."""
    if not os.path.exists(log_file):
        return 0
    with open(log_file) as f:
        records = [json.loads(line) for line in f]
    os.remove(log_file)
    for record in records:
        path = bytes.fromhex(record["path"])
        model[path] = Version(bytes.fromhex(record["data"]), record["mtime_ns"])
        history.setdefault(path, []).append(f"night {night}: {record['what']}")
    return len(records)


def read_archives(tree: str, period: str, suffix: str) -> dict[bytes, list[bytes]]:
    """Every version of every member in a period's archives."""
    found: dict[bytes, list[bytes]] = {}
    path = os.path.join(tree, period + suffix)
    if not os.path.exists(path):
        return found
    if suffix == ".tar":
        with tarfile.open(path, encoding="utf-8", errors="surrogateescape") as archive:
            for m in archive.getmembers():
                if m.isfile():
                    found.setdefault(member_path(os.fsencode(m.name)), []).append(archive.extractfile(m).read())
    else:
        for name, (kind, data) in zip_members(path).items():
            if kind == "file":
                found.setdefault(name, []).append(data)
    return found


@dataclass
class Outcome:
    trees: int = 0
    files: int = 0
    archived: int = 0
    kept: int = 0
    killed_nights: int = 0  # killed before the pass went to sleep
    changes: int = 0
    skipped: int = 0
    faults: list[str] = field(default_factory=list)

    def add(self, other: "Outcome") -> None:
        for name in ("trees", "files", "archived", "kept", "killed_nights", "changes", "skipped"):
            setattr(self, name, getattr(self, name) + getattr(other, name))
        self.faults.extend(other.faults)


def judge(name: str, tree: str, packer: Packer, model: dict[bytes, Version], history: dict[bytes, list[str]],
          day: str, include_today: bool, outcome: Outcome) -> None:
    """Every file's latest version stands in the tree, or is gone and lies in its own period's archive."""
    after = scan(tree)
    archives: dict[str, dict[bytes, list[bytes]]] = {}
    for path, version in model.items():
        outcome.files += 1
        period = date_text(version.mtime_ns / SECOND)
        shown = f"{name}: {path!r} ({period}; {', '.join(history.get(path, ['unchanged']))})"
        standing = after.get(path)
        if standing is not None:
            if standing.data == version.data:
                outcome.kept += 1
            else:
                outcome.faults.append(f"{shown}: stands, but not as its latest version")
            continue
        if period == day and not include_today:
            outcome.faults.append(f"{shown}: of the current period, gone")
            continue
        if period not in archives:
            archives[period] = read_archives(tree, period, packer.archives)
        if version.data in archives[period].get(path, []):
            outcome.archived += 1
        else:
            outcome.faults.append(f"{shown}: gone, its latest version in no archive "
                                  f"(archived: {archives[period].get(path, [])!r:.80})")


SHIM = os.path.abspath(__file__)


def two_nights(seed: int, packer: Packer) -> Outcome:
    outcome = Outcome()
    rng = random.Random(seed)
    box = harness.Sandbox()
    try:
        day = date_text(time.time())
        include_today = rng.random() < 0.25
        args = (["j=1"] if include_today else []) + list(packer.args)
        shims = os.path.join(box.base, "shims")
        os.mkdir(shims)
        for tool in packer.tools[:1]:
            with open(os.path.join(shims, tool), "w") as f:
                f.write(f"#!/bin/sh\nexec {shlex.quote(sys.executable)} {shlex.quote(SHIM)} shim {tool} \"$@\"\n")
            os.chmod(os.path.join(shims, tool), 0o755)
        plan_file = os.path.join(box.base, "plan.json")
        log_file = os.path.join(box.base, "changes.log")
        env = {"PATH": shims + os.pathsep + os.environ["PATH"], "TAGESBUND_NIGHTS_PLAN": plan_file,
               "TAGESBUND_NIGHTS_LOG": log_file, "TAGESBUND_NIGHTS_SHIMS": shims,
               "TAGESBUND_NIGHTS_SPARE": box.base}

        dirs = make_dirs(rng)
        model: dict[bytes, Version] = {}
        history: dict[bytes, list[str]] = {}
        days = rng.sample(range(1, 7), rng.randint(1, 4))
        for _ in range(rng.randint(4, 16)):
            path = new_name(rng, set(model), dirs)
            if rng.random() < 0.2:
                moment = int(rng.uniform(harness.days_ago(0, 0), time.time() - 1) * SECOND)
            else:
                moment = past_moment(rng, rng.choice(days))
            model[path] = Version(content(rng, path), moment)
            write(box.tree, path, model[path])

        plan_night(rng, box.tree, model, include_today, day, plan_file)
        nights = []
        if rng.random() < 0.5:
            result, killed = harness.run_and_kill(box, args, rng.uniform(0.0, 0.4), env=env)
            outcome.killed_nights += killed
        else:
            result, killed = box.run(args, env=env), False
        nights.append(result)
        outcome.changes += take_changes(log_file, model, history, 1)
        if not killed and not result.slept:
            outcome.faults.append(f"seed {seed}, {packer.name}: night 1 failed")

        # Copied in later with their old dates: new names and names packed before.
        present = scan(box.tree)
        for _ in range(rng.randint(1, 6)):
            gone = [p for p in model if p not in present]
            if gone and rng.random() < 0.4:
                path = rng.choice(gone)
                moment = model[path].mtime_ns if rng.random() < 0.5 else past_moment(rng, rng.choice(days))
            else:
                path = new_name(rng, set(model), dirs)
                moment = past_moment(rng, rng.choice(days))
            model[path] = Version(content(rng, path) + b"later", moment)
            history.setdefault(path, []).append("copied in after night 1")
            write(box.tree, path, model[path])

        plan_night(rng, box.tree, model, include_today, day, plan_file)
        result = box.run(args, env=env)
        nights.append(result)
        outcome.changes += take_changes(log_file, model, history, 2)
        if not result.slept:
            outcome.faults.append(f"seed {seed}, {packer.name}: night 2 failed")
        if date_text(time.time()) != day:  # midnight moved "today" into the past
            outcome.skipped = 1
            return outcome
        outcome.trees = 1
        judge(f"seed {seed}, {packer.name}", box.tree, packer, model, history, day, include_today, outcome)
        if outcome.faults:
            for number, night in enumerate(nights, 1):
                outcome.faults.append(f"seed {seed}, {packer.name}: night {number}\n{night.describe()}")
    finally:
        box.cleanup()
    return outcome


def missing_tools(packer: Packer) -> list[str]:
    return [t for t in packer.tools if shutil.which(t) is None]


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class NightsTest(unittest.TestCase):
    maxDiff = None

    def test_every_file_stands_or_is_in_its_own_archive_after_two_nights(self):
        seeds = parse_seeds(os.environ.get("TAGESBUND_NIGHTS_SEEDS", DEFAULT_SEEDS))
        wanted = os.environ.get("TAGESBUND_NIGHTS_PACKERS")
        packers = [p for p in PACKERS if not wanted or p.name in wanted.split(",")]
        workers = min(8, 2 * len(os.sched_getaffinity(0)))
        totals = {p.name: Outcome() for p in packers}
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            runs = {pool.submit(two_nights, seed, p): p for seed in seeds for p in packers if not missing_tools(p)}
            for done in concurrent.futures.as_completed(runs):
                totals[runs[done].name].add(done.result())
        for packer in packers:
            with self.subTest(packer=packer.name):
                if missing_tools(packer):
                    self.skipTest(f"not installed: {missing_tools(packer)}")
                t = totals[packer.name]
                print(f"\n{packer.name}: trees={t.trees} files={t.files} archived={t.archived} kept={t.kept} "
                      f"lost={t.files - t.archived - t.kept} killed nights={t.killed_nights} "
                      f"changes while packing={t.changes} skipped={t.skipped}", file=sys.stderr)
                self.assertEqual(t.faults[:12], [], f"{len(t.faults)} faults")
                # A run that archived and deleted nothing, or changed nothing while packing, proves nothing.
                self.assertGreater(t.archived, 0, "nothing was archived and deleted")
                self.assertGreater(t.changes, 0, "no file was changed while its packer ran")


if __name__ == "__main__":
    unittest.main()
