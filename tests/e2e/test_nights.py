"""Every version stays: random trees over several nights, with the README's recommended lines as a reader copies them.

Each night but the last runs to its end or is killed at a random moment, the program with its packers
and their archivers (kill -9 of every process it started, in whatever session, as a power cut ends
them): at any moment, or while an archiver writes. The night after a kill must end as any other: an
archive cut by the kill stays and the next pass packs into a new one. Between nights files come in with
past dates: new names, and namesakes of files deleted before, in the periods already packed (the same
or another size, the same or another time of that period; today's too under j=1). While the packers
run, a shim in front of tagesbund-pack appends to, replaces, rewrites or removes (as their owner would)
files of the period being packed, before the packer starts, while it packs or proves, or after it has
ended; in some trees the flush of the archives is slowed and files are replaced while it runs; in some,
daily lists go into shared monthly archives (z=yyMM, $3).

Afterwards every version that Tagesbund deleted lies byte for byte in one of its period's archives, no
archive is readable by others, and every file that stands is its latest version. Each line must have
archived and deleted something over the trees run, and some kill must have ended a packer.

TAGESBUND_NIGHTS_SEEDS picks the trees ("0-500", "7", "3,9,20-30"); the default is a small
set for every run. TAGESBUND_NIGHTS_PACKERS picks lines by name ("tar.zst,zip"); TAGESBUND_NIGHTS_README
reads the lines from another README.
"""

from __future__ import annotations

import io
import json
import os
import random
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tarfile
import time
import unittest
import zipfile
from dataclasses import dataclass, field

import flush_hook
import harness
import texts
from harness import is_windows
from passes import date_text
from random_trees import SECOND, Found, Outcome, Packer, member_path, odd_name, run_packers, scan

DEFAULT_SEEDS = "0-15"
README = os.environ.get("TAGESBUND_NIGHTS_README",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md"))
# Where a README line puts archives outside the tree; the test puts them beside its tree.
OUTSIDE = "/srv/archives/"
SHIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "nights_shim.py")
PACK = "tagesbund-pack"
# What each format of tagesbund-pack runs, and how its archives are read back here.
ARCHIVERS = {"tar": ("tar",), "tar.gz": ("tar", "gzip"), "tar.xz": ("tar", "xz"), "tar.zst": ("tar", "zstd"),
             "zip": ("zip",)}
DECOMPRESSORS = {".tar.gz": ["gzip", "-dc"], ".tar.xz": ["xz", "-dc"], ".tar.zst": ["zstd", "-dc"],
                 ".tar.bz2": ["bzip2", "-dc"]}
SUFFIXES = (".zip", ".tar", *DECOMPRESSORS)


def recommended_lines(readme: str) -> list[Packer]:
    """Every POSIX line of the README's recommended setups, as a reader copies it."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Recommended setups\n"):]
    section = section[:section.index("\n## ", 1)]
    packers: list[Packer] = []
    for block in re.findall(r"```sh\n(.*?)```", section, re.S):
        for line in block.splitlines():
            if not line.startswith("tagesbund "):
                continue
            args = tuple(shlex.split(line)[1:])
            outside = any(a.startswith(OUTSIDE) for a in args)
            packer = next((i for i, a in enumerate(args) if "=" not in a), len(args))
            fmt = args[packer + 1] if packer + 1 < len(args) else ""
            # A line that is no tagesbund-pack line keeps its first word as its name, for the test to refuse.
            name = fmt if args[packer:packer + 1] == (PACK,) else " ".join(args[packer:packer + 1])
            tools = (PACK, *ARCHIVERS.get(fmt, ()))
            packers.append(Packer(name + (" outside" if outside else ""), args, tools, outside=outside))
    return packers


PACKERS = tuple(recommended_lines(README))


def line_for(packer: Packer, shared: bool, archives: str) -> list[str]:
    """The line as the tree runs it: shared monthly archives take $3 with z=yyMM."""
    args = [a.replace(OUTSIDE, archives + "/") for a in packer.args]
    if shared:
        args = ["z=yyMM"] + [a.replace("$2", "$3") for a in args]
    return args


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


def moment_in_period(rng: random.Random, mtime_ns: int) -> int:
    """Another moment of the same day (before now, for today)."""
    start = int(harness.days_ago(0, 0) * SECOND)
    while start > mtime_ns:
        start -= 86_400 * SECOND
    # The day of mtime_ns, as the zone counts it (a day around a clock change is off by an hour: no matter,
    # the date text decides, and a moment outside it is simply another period).
    end = min(start + 86_399 * SECOND, int((time.time() - 1) * SECOND))
    return rng.randint(start, max(start, end))


# Names that are not UTF-8 stay out: tagesbund-pack refuses a list whose vanished line is not UTF-8
# (it cannot tell it from a list in another code page), and its owner removes files here.
def new_name(rng: random.Random, taken: set[bytes], dirs: list[bytes]) -> bytes:
    while True:
        name = rng.choice(dirs) + odd_name(rng, False)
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


def content(rng: random.Random, name: bytes, large: bool = False) -> bytes:
    # Large files keep a packer writing long enough for jobs that share an archive to overlap, and for
    # a kill to meet an archiver at work.
    return name + b"\n" + rng.randbytes(rng.randint(0, 48) + (rng.randint(20_000, 200_000) if large else 0))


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


def other_bytes(path: bytes, version: Version, rng: random.Random) -> bytes:
    kind = rng.choice(("same size", "other size"))
    if kind == "same size":
        return bytes((b + 1) % 256 for b in version.data) or b"x"
    return b"another version of " + path + bytes([rng.randrange(256)])


def plan_changes(rng: random.Random, files: dict[bytes, Found], shared: bool) -> dict[str, dict]:
    """Changes for the shim to make while the packers of a night run (at once where they share an archive)."""
    plan: dict[str, dict] = {}
    kinds = ("append", "replace", "rewrite", "remove")
    for path, version in files.items():
        period = plan.setdefault(date_text(version.mtime_ns / SECOND),
                                 {"delay": 0 if shared else rng.choice((0, 0, rng.uniform(0, 0.3))),
                                  "changes": []})
        if rng.random() >= 0.4:
            continue
        kind = rng.choice(kinds)
        if kind == "append":
            extra = b"appended line\n"
        elif kind == "rewrite":  # same size, other bytes
            extra = bytes((b + 1) % 256 for b in version.data) or b"x"
        else:
            extra = b"another version of " + path + bytes([rng.randrange(256)])
        period["changes"].append(
            {"path": path.hex(), "kind": kind, "when": rng.choice(("before", "during", "after")), "data": extra.hex()})
    return plan


def plan_flush(rng: random.Random, files: dict[bytes, Found]) -> list[dict]:
    """Replacements while the archives are flushed: between the packers' end and the deletion."""
    changes = []
    for path, version in files.items():
        if rng.random() < 0.3:
            kind = rng.choice(("replace", "rewrite"))
            data = (bytes((b + 1) % 256 for b in version.data) or b"x") if kind == "rewrite" else \
                b"replaced during the flush: " + path
            changes.append({"path": path.hex(), "kind": kind, "when": "during the flush", "data": data.hex()})
    return changes


def plan_night(rng: random.Random, tree: str, model: dict[bytes, Version | None], include_today: bool, day: str,
               plan_file: str, slow_flush: bool, shared: bool) -> None:
    """Plans changes to files that the coming night will pack (the shim makes them, and logs what it made)."""
    present = {p: v for p, v in scan(tree).items() if model.get(p) is not None}
    spare = os.path.dirname(plan_file)
    for name in os.listdir(spare):
        if name.startswith("started-"):
            os.remove(os.path.join(spare, name))
    if not include_today:
        present = {p: v for p, v in present.items() if date_text(v.mtime_ns / SECOND) != day}
    with open(plan_file, "w") as f:
        json.dump({"periods": plan_changes(rng, present, shared), "together": shared,
                   "flush": plan_flush(rng, present) if slow_flush else []}, f)


@dataclass
class History:
    """Every version ever written under each name, and what became of it."""
    current: dict[bytes, Version | None] = field(default_factory=dict)
    deleted: list[tuple[bytes, Version, str]] = field(default_factory=list)  # must be in an archive
    notes: dict[bytes, list[str]] = field(default_factory=dict)
    versions: int = 0
    removed: int = 0  # by their owner

    def write(self, path: bytes, version: Version | None, note: str) -> None:
        self.current[path] = version
        self.versions += version is not None
        self.notes.setdefault(path, []).append(note)

    def note(self, path: bytes) -> str:
        return ", ".join(self.notes.get(path, []))

    def after_night(self, tree: str, night: int) -> None:
        """A version gone from the tree was deleted by the program: it must lie in an archive."""
        present = scan(tree)
        for path, version in self.current.items():
            if version is not None and path not in present:
                self.deleted.append((path, version, f"night {night}; {self.note(path)}"))
                self.current[path] = None


def take_changes(log_file: str, history: History, night: int) -> int:
    """Takes the versions that the shim made into the history; gives their number."""
    if not os.path.exists(log_file):
        return 0
    with open(log_file) as f:
        records = [json.loads(line) for line in f]
    os.remove(log_file)
    for record in records:
        version = Version(bytes.fromhex(record["data"]), record["mtime_ns"]) if "data" in record else None
        history.removed += version is None
        history.write(bytes.fromhex(record["path"]), version, f"night {night}: {record['what']}")
    return len(records)


def archive_members(path: str) -> list[tuple[bytes, bytes]]:
    """(name, bytes) of every file member, every occurrence, as the archive's own readers see them."""
    found = []
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
                    found.append((member_path(raw), archive.read(info)))
        return found
    with open(path, "rb") as f:
        data = f.read()
    command = next((c for suffix, c in DECOMPRESSORS.items() if path.endswith(suffix)), None)
    if command:
        done = subprocess.run(command, input=data, capture_output=True)
        if done.returncode != 0:
            raise OSError(f"{command[0]}: {done.stderr.decode(errors='replace').strip()}")
        data = done.stdout
    with tarfile.open(fileobj=io.BytesIO(data), encoding="utf-8", errors="surrogateescape") as archive:
        for m in archive.getmembers():
            if m.isfile():
                found.append((member_path(os.fsencode(m.name)), archive.extractfile(m).read()))
    return found


def read_archives(where: str, prefix: str) -> tuple[dict[bytes, list[bytes]], list[str]]:
    """Every version of every member in the whole archives whose names start with the date text; and
    those that cannot be read whole (cut by a kill)."""
    found: dict[bytes, list[bytes]] = {}
    broken = []
    for name in sorted(os.listdir(where)):
        if name.startswith(prefix + ".") and name.endswith(SUFFIXES):
            try:
                members = archive_members(os.path.join(where, name))
            except (OSError, EOFError, zipfile.BadZipFile, tarfile.TarError) as e:
                broken.append(f"{name}: {e}")
                continue
            for member, data in members:
                found.setdefault(member, []).append(data)
    return found, broken


def readable_by_others(where: str) -> list[str]:
    """The archives that others than their owner and group may read or write."""
    return [name for name in sorted(os.listdir(where)) if re.fullmatch(r"\d{4,6}\.\d+\..*", name)
            and name.endswith(SUFFIXES) and os.lstat(os.path.join(where, name)).st_mode & (stat.S_IRWXO | stat.S_IWGRP)]


@dataclass
class NightsOutcome(Outcome):
    trees: int = 0
    nights: int = 0
    versions: int = 0
    archived: int = 0
    kept: int = 0
    removed: int = 0  # by their owner
    namesakes: int = 0
    killed_nights: int = 0  # killed before the pass went to sleep
    killed_packers: int = 0  # of those, the nights whose kill ended a packer or an archiver too
    cut_archives: int = 0
    changes: int = 0
    shared: int = 0
    slow_flushes: int = 0
    skipped: int = 0


def judge(name: str, tree: str, archives: str, history: History, day: str, include_today: bool, shared: bool,
          outcome: NightsOutcome) -> None:
    """Every deleted version lies in one of its period's archives; what stands is the latest version."""
    outcome.versions += history.versions
    outcome.removed += history.removed
    after = scan(tree)
    for path, version in history.current.items():
        if version is None:
            continue
        standing = after.get(path)
        if standing is not None and standing.data == version.data:
            outcome.kept += 1
        else:
            outcome.faults.append(f"{name}: {path!r} ({history.note(path)}): stands, but not as its latest version")
    for archive in readable_by_others(archives):
        outcome.faults.append(f"{name}: {archive} may be read or written by others")
    read: dict[str, tuple[dict[bytes, list[bytes]], list[str]]] = {}
    for path, version, note in history.deleted:
        period = date_text(version.mtime_ns / SECOND)
        shown = f"{name}: {path!r} ({period}; deleted after {note})"
        if period == day and not include_today:
            outcome.faults.append(f"{shown}: of the current period, gone")
            continue
        prefix = period[:4] if shared else period
        if prefix not in read:
            read[prefix] = read_archives(archives, prefix)
        found, broken = read[prefix]
        if version.data in found.get(path, []):
            outcome.archived += 1
        else:
            outcome.faults.append(f"{shown}: in no archive of its period (archived: {found.get(path, [])!r:.120}"
                                  f"{'; unreadable: ' + '; '.join(broken) if broken else ''})")
    outcome.cut_archives += sum(len(read_archives(archives, prefix)[1]) for prefix in
                                {n.split(".", 1)[0] for n in os.listdir(archives) if n.endswith(SUFFIXES)})


def shim_environment(box: harness.Sandbox, packer: Packer) -> dict[str, str]:
    """The shim in front of tagesbund-pack, a flag before each archiver, and what they read and write
    beside the tree."""
    shims = os.path.join(box.base, "shims")
    os.mkdir(shims)
    with open(os.path.join(shims, packer.tool), "w") as f:
        f.write(f"#!/bin/sh\nexec {shlex.quote(sys.executable)} {shlex.quote(SHIM)} shim {packer.tool} \"$@\"\n")
    os.chmod(os.path.join(shims, packer.tool), 0o755)
    flag = os.path.join(box.base, "archiving")
    for tool in packer.tools[1:]:
        with open(os.path.join(shims, tool), "w") as f:
            f.write(f"#!/bin/sh\n: >{shlex.quote(flag)}\nexec {shlex.quote(shutil.which(tool))} \"$@\"\n")
        os.chmod(os.path.join(shims, tool), 0o755)
    return {"PATH": shims + os.pathsep + harness.with_pack()["PATH"],
            "TAGESBUND_NIGHTS_PLAN": os.path.join(box.base, "plan.json"),
            "TAGESBUND_NIGHTS_LOG": os.path.join(box.base, "changes.log"), "TAGESBUND_NIGHTS_SHIMS": shims,
            "TAGESBUND_NIGHTS_SPARE": box.base}


def killer(rng: random.Random, flag: str):
    """When a night is killed: at a random moment of it, or a random moment after an archiver began."""
    if os.path.exists(flag):
        os.remove(flag)
    if rng.random() < 0.5:
        after = rng.uniform(0.0, 0.4)
        return lambda elapsed: elapsed >= after
    delay = rng.uniform(0.0, 0.08)
    seen: list[float] = []

    def now(elapsed: float) -> bool:
        if not seen and os.path.exists(flag):
            seen.append(elapsed)
        return bool(seen) and elapsed >= seen[0] + delay
    return now


def copy_in(rng: random.Random, box: harness.Sandbox, history: History, dirs: list[bytes], days: list[int],
            night: int, outcome: NightsOutcome) -> None:
    """Copied in later with old dates: new names, and namesakes of deleted files in the periods already
    packed (the same or another size and time; today's under j=1)."""
    gone = list(dict.fromkeys(p for p, _, _ in history.deleted if history.current.get(p) is None))
    for _ in range(rng.randint(1, 6)):
        if gone and rng.random() < 0.6:
            path = gone.pop(rng.randrange(len(gone)))
            old = next(v for p, v, _ in reversed(history.deleted) if p == path)
            moment = old.mtime_ns if rng.random() < 0.5 else moment_in_period(rng, old.mtime_ns)
            data = other_bytes(path, old, rng)
            outcome.namesakes += 1
            note = f"namesake ({'same' if len(data) == len(old.data) else 'other'} size, " \
                   f"{'same' if moment == old.mtime_ns else 'other'} time) after night {night}"
        else:
            path = new_name(rng, set(history.current), dirs)
            moment = past_moment(rng, rng.choice(days))
            data = content(rng, path, rng.random() < 0.3) + b"later"
            note = f"copied in after night {night}"
        history.write(path, Version(data, moment), note)
        write(box.tree, path, history.current[path])


def nights(seed: int, packer: Packer) -> NightsOutcome:
    outcome = NightsOutcome()
    rng = random.Random(seed)
    box = harness.Sandbox()
    try:
        day = date_text(time.time())
        include_today = rng.random() < 0.25
        shared = rng.random() < 0.3
        slow_flush = flush_hook.available() and rng.random() < 0.5
        outcome.shared, outcome.slow_flushes = int(shared), int(slow_flush)
        archives = os.path.join(box.base, "archives") if packer.outside else box.tree
        os.makedirs(archives, exist_ok=True)
        args = (["j=1"] if include_today else []) + line_for(packer, shared, archives)
        env = shim_environment(box, packer)
        plan_file, log_file = env["TAGESBUND_NIGHTS_PLAN"], env["TAGESBUND_NIGHTS_LOG"]
        flag = os.path.join(box.base, "archiving")
        if slow_flush:
            env.update(flush_hook.environment(f"{shlex.quote(sys.executable)} {shlex.quote(SHIM)} flush",
                                              rng.uniform(0, 0.3)))

        dirs = make_dirs(rng)
        history = History()
        days = rng.sample(range(1, 7), rng.randint(1, 4))
        for _ in range(rng.randint(4, 16)):
            path = new_name(rng, set(history.current), dirs)
            if rng.random() < 0.2:
                moment = int(rng.uniform(harness.days_ago(0, 0), time.time() - 1) * SECOND)
            else:
                moment = past_moment(rng, rng.choice(days))
            history.write(path, Version(content(rng, path, shared or rng.random() < 0.3), moment), "first written")
            write(box.tree, path, history.current[path])

        runs = []
        count = rng.randint(3, 4)
        for night in range(1, count + 1):
            if night > 1:
                copy_in(rng, box, history, dirs, days, night - 1, outcome)
            plan_night(rng, box.tree, history.current, include_today, day, plan_file, slow_flush, shared)
            killed = None
            if night < count and rng.random() < 0.6:
                result, killed = harness.run_and_kill_all(box, args, killer(rng, flag), env=env)
            else:
                result = box.run(args, env=env)
            runs.append(result)
            outcome.nights += 1
            if killed is not None:
                outcome.killed_nights += 1
                outcome.killed_packers += killed > 0
            outcome.changes += take_changes(log_file, history, night)
            history.after_night(box.tree, night)
            if killed is None and not result.slept:
                # A night after a kill too: a cut archive stays and the next pass packs beside it.
                outcome.faults.append(f"seed {seed}, {packer.name}: night {night} failed")
        if date_text(time.time()) != day:  # midnight moved "today" into the past
            outcome.skipped = 1
            return outcome
        outcome.trees = 1
        judge(f"seed {seed}, {packer.name}{', shared $3' if shared else ''}", box.tree, archives, history, day,
              include_today, shared, outcome)
        if outcome.faults:
            for number, night in enumerate(runs, 1):
                outcome.faults.append(f"seed {seed}, {packer.name}: night {number}\n{night.describe()}")
    finally:
        box.cleanup()
    return outcome


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class NightsTest(unittest.TestCase):
    maxDiff = None

    def test_the_readme_recommends_a_tagesbund_pack_line_per_format(self):
        # Short lines without a shell: the packer is tagesbund-pack with its format, the base and the list.
        for packer in PACKERS:
            with self.subTest(packer=packer.name):
                first = next(i for i, a in enumerate(packer.args) if "=" not in a)
                self.assertEqual(packer.args[first], PACK, packer.args)
                self.assertIn(packer.args[first + 1], ARCHIVERS, packer.args)
                self.assertEqual(len(packer.args), first + 4, packer.args)
                self.assertIn(packer.args[-2], ("$2", OUTSIDE + "$2"), packer.args)
                self.assertEqual(packer.args[-1], "$1", packer.args)
                self.assertTrue(all("=" in a for a in packer.args[:first]), packer.args)
        self.assertEqual(set(ARCHIVERS) - {p.name for p in PACKERS}, set(), PACKERS)
        self.assertTrue(any(p.outside for p in PACKERS), "no line with its archives outside the tree")

    def test_every_deleted_version_is_in_an_archive_of_its_period_over_nights_with_kills(self):
        def check(packer: Packer, t: NightsOutcome, seeds: int) -> None:
            print(f"\n{packer.name}: " + " ".join(f"{n.replace('_', ' ')}={getattr(t, n)}" for n in t.counts())
                  + f" faults={len(t.faults)}", file=sys.stderr)
            self.assertEqual(t.faults[:12], [], f"{len(t.faults)} faults")
            # A run that archived and deleted nothing, changed nothing while packing, or killed no packer,
            # proves nothing.
            self.assertGreater(t.archived, 0, "nothing was archived and deleted")
            self.assertGreater(t.changes, 0, "no file was changed while its packer ran")
            self.assertGreater(t.namesakes, 0, "no namesake came into a packed period")
            self.assertGreater(t.killed_packers, 0, "no kill ended a packer")

        run_packers(self, PACKERS, "TAGESBUND_NIGHTS_SEEDS", "TAGESBUND_NIGHTS_PACKERS", DEFAULT_SEEDS, nights,
                    NightsOutcome, check)


@unittest.skipIf(is_windows(), "the POSIX program's packers")
class GrowingFileTest(harness.ProgramTestCase):
    def test_a_file_growing_while_packed_and_one_removed_before_its_packer_leave_the_rest_packed(self):
        # The growing file changes after the archiver read it: the proof lets it be, and deletion keeps it.
        for packer in PACKERS:
            with self.subTest(packer=packer.name):
                box = harness.Sandbox()
                self.addCleanup(box.cleanup)
                archives = os.path.join(box.base, "archives")
                os.mkdir(archives)
                moment = harness.days_ago(2)
                day = date_text(moment)
                for name in ("a.txt", "b.txt", "removed.txt"):
                    box.file(name, name, moment)
                log = box.file("big.log", b"", moment)
                os.truncate(log, 16 << 20)  # long enough a read for the appends to fall inside it
                os.utime(log, (moment, moment))
                with open(os.path.join(box.base, "plan.json"), "w") as f:
                    json.dump({"together": False, "flush": [], "periods": {day: {"changes": [
                        {"path": b"big.log".hex(), "kind": "grow", "when": "during", "data": ""},
                        {"path": b"removed.txt".hex(), "kind": "remove", "when": "before", "data": ""}]}}}, f)
                env = shim_environment(box, packer)
                result = box.run(line_for(packer, False, archives), env=env)
                if not result.slept:
                    self.fail(f"the pass did not go to sleep\n{result.describe()}")
                self.assertIn(texts.KEPT_GONE.format("removed.txt"), result.text)
                self.assertEqual([n for n in box.tree_files() if not n.startswith(day)], ["big.log"])
                where = archives if packer.outside else box.tree
                found, broken = read_archives(where, day)
                self.assertEqual((broken, set(found.get(b"a.txt", [])), set(found.get(b"b.txt", []))),
                                 ([], {b"a.txt"}, {b"b.txt"}))


if __name__ == "__main__":
    unittest.main()
