"""Nothing is lost: random trees of odd names, one pass per tree with each real packer.

Afterwards every original file or link either stands in place unchanged or lies in its own
period's archive byte for byte (a link as a link, with its target text); whatever belongs to
the current period stands unchanged. Each packer must have archived something, and no pass
may fail; a packer whose tool is missing is skipped alone.

TAGESBUND_PROPERTY_SEEDS picks the trees ("0-2000", "7", "3,9,20-30"); the default is a
small set for every run. TAGESBUND_PROPERTY_PACKERS picks packers by name ("7z,zip").
"""

from __future__ import annotations

import os
import random
import re
import stat
import sys
import tarfile
import time
import unittest
import zipfile
from dataclasses import dataclass

import harness
from harness import is_windows
from passes import date_text
from random_trees import SECOND, Outcome, Packer, member_path, odd_name, run_packers, scan, valid_name

DEFAULT_SEEDS = "0-99"

PACKERS = (
    Packer("7z", ("c=1", "p=/", "w=LF", "x=1", "y=65001", "7za", "u", "$2.zip", "-i@$1"), ("7za",), ".zip"),
    # The usage text's tar line: tar deletes, which is safe for one pass only.
    Packer("tar", ("c=1", "e=*.bz2", "tar", "-cvjf", "$2.tar.bz2", "--remove-files", "-T", "$1"), ("tar", "bzip2"),
           ".tar.bz2"),
    Packer("tar-x", ("x=1", "e=*.bz2", "tar", "-cjf", "$2.tar.bz2", "-T", "$1"), ("tar", "bzip2"), ".tar.bz2"),
    # Without -y zip stores what a link points to, and drops a dangling link without failing.
    Packer("zip", ("x=1", "sh", "-c", "zip -q -y $2.zip -@ < $1"), ("zip",), ".zip"),
)


# ---------------------------------------------------------------------------
# Names that a list reader might take for another

def unquote_tar(name: bytes) -> bytes:
    """What a reader that takes backslash escapes makes of a name."""
    simple = {b"t": b"\t", b"n": b"\n", b"\\": b"\\", b"?": b"\x7f", b"r": b"\r", b"a": b"\a", b"b": b"\b"}
    out, i = bytearray(), 0
    while i < len(name):
        if name[i:i + 1] == b"\\" and i + 1 < len(name):
            octal = re.match(rb"[0-7]{1,3}", name[i + 1:])
            if octal:
                out.append(int(octal[0], 8) & 0xFF)
                i += 1 + len(octal[0])
                continue
            out += simple.get(name[i + 1:i + 2], name[i:i + 2])
            i += 2
            continue
        out += name[i:i + 1]
        i += 1
    return bytes(out)


def twin_of(rng: random.Random, name: bytes) -> bytes | None:
    """A name that a list reader might take the given one for."""
    readings = [
        name.strip(b" "),
        name.strip(b" ").strip(b'"'),
        name.replace(b'"', b""),
        unquote_tar(name),
        name.replace(b"*", b"Z").replace(b"?", b"Q").replace(b"[ab]", b"a").replace(b"[!a]", b"b"),
        name.lstrip(b"-"),
        name.rstrip(b" ."),
    ]
    rng.shuffle(readings)
    for reading in readings:
        if reading != name and valid_name(reading):
            return reading
    return None


# ---------------------------------------------------------------------------
# Trees

@dataclass(frozen=True)
class Entry:
    path: bytes  # relative, "/" between names
    kind: str  # "file" | "link" | "dir"
    data: bytes = b""  # a file's bytes or a link's target text
    mtime_ns: int = 0


def moment(rng: random.Random, now: float) -> int:
    """A last-write time: today (before now) or one of the six days before."""
    if rng.random() < 0.3:
        midnight = harness.days_ago(0, 0)
        return int(rng.uniform(midnight, now - 1) * SECOND)
    day = harness.days_ago(rng.randint(1, 6), 0)
    return int((day + rng.uniform(0, 86_399)) * SECOND)


def make_tree(seed: int, now: float) -> list[Entry]:
    rng = random.Random(seed)
    # Names that are not UTF-8: a UTF-8 list must leave them out rather than make 7-Zip refuse it.
    undecodable = rng.random() < 0.25
    dirs = [b""]
    for _ in range(rng.randint(0, 3)):
        parent = rng.choice(dirs)
        dirs.append(parent + odd_name(rng, undecodable) + b"/")
    if rng.random() < 0.3:  # deep: the walk's bound lies somewhere along it
        deep = rng.choice(dirs)
        for _ in range(rng.randint(8, 40)):
            deep += b"d" * rng.randint(1, 20) + b"/"
            dirs.append(deep)
    taken = {d.rstrip(b"/") for d in dirs}
    entries = [Entry(d.rstrip(b"/"), "dir") for d in dirs[1:]]
    files: list[bytes] = []

    def add(path: bytes, kind: str, data: bytes) -> bool:
        if path in taken:
            return False
        taken.add(path)
        entries.append(Entry(path, kind, data, moment(rng, now)))
        if kind == "file":
            files.append(path)
        return True

    count = rng.randint(5, 25)
    while sum(e.kind != "dir" for e in entries) < count:
        where = rng.choice(dirs)
        name = odd_name(rng, undecodable)
        roll = rng.random()
        if roll < 0.08 and files:  # a link to a file of the tree, by a relative target
            target = rng.choice(files)
            add(where + name, "link", os.path.relpath(target, where.rstrip(b"/") or b"."))
        elif roll < 0.12:
            add(where + name, "link", rng.choice((b"missing", b"..", b".", b" x \\y", b"/nonexistent/" + name)))
        elif roll < 0.15:  # a loop of two links
            other = where + odd_name(rng, undecodable)
            if other != where + name and add(where + name, "link", os.path.basename(other)):
                add(other, "link", name)
        else:
            path = where + name
            if add(path, "file", path + b"\n" + bytes(rng.randrange(256) for _ in range(rng.randint(0, 64)))):
                twin = twin_of(rng, name)
                if twin is not None and rng.random() < 0.7:
                    add(where + twin, "file", b"twin of " + path)
    return entries


def build(tree: str, entries: list[Entry]) -> None:
    root = os.fsencode(tree)
    for e in entries:
        full = os.path.join(root, e.path)
        if e.kind == "dir":
            os.makedirs(full, exist_ok=True)
        elif e.kind == "file":
            with open(full, "wb") as f:
                f.write(e.data)
        else:
            os.symlink(e.data, full)
    for e in entries:
        if e.kind != "dir":
            os.utime(os.path.join(root, e.path), ns=(e.mtime_ns, e.mtime_ns), follow_symlinks=False)


# ---------------------------------------------------------------------------
# Archives: {relative path: (kind, bytes or link text)}

def tar_members(path: str) -> dict[bytes, tuple[str, bytes]]:
    found = {}
    with tarfile.open(path, encoding="utf-8", errors="surrogateescape") as archive:
        for m in archive.getmembers():
            name = member_path(os.fsencode(m.name))
            if m.issym():
                found[name] = ("link", os.fsencode(m.linkname))
            elif m.isfile():
                found[name] = ("file", archive.extractfile(m).read())
    return found


def zip_members(path: str) -> dict[bytes, tuple[str, bytes]]:
    found = {}
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            mode = info.external_attr >> 16
            if raw.endswith(b"/") or stat.S_ISDIR(mode):
                continue
            found[member_path(raw)] = ("link" if stat.S_ISLNK(mode) else "file", archive.read(info))
    return found


def read_archive(path: str) -> dict[bytes, tuple[str, bytes]]:
    if not os.path.exists(path):
        return {}
    return tar_members(path) if path.endswith(".tar.bz2") else zip_members(path)


# ---------------------------------------------------------------------------
# One pass and its judgement

@dataclass
class PassOutcome(Outcome):
    files: int = 0
    archived: int = 0
    kept: int = 0
    failed_passes: int = 0
    skipped: int = 0


def one_pass(seed: int, packer: Packer) -> PassOutcome:
    outcome = PassOutcome()
    box = harness.Sandbox()
    try:
        day = date_text(time.time())
        build(box.tree, make_tree(seed, time.time()))
        before = scan(box.tree)
        result = box.run(list(packer.args))
        if date_text(time.time()) != day:  # midnight moved "today" into the past
            outcome.skipped = 1
            return outcome
        after = scan(box.tree)
        if not result.slept:
            outcome.failed_passes = 1
            outcome.faults.append(f"seed {seed}, {packer.name}: the pass failed")
        archives: dict[str, dict[bytes, tuple[str, bytes]]] = {}
        for path, (kind, data, mtime_ns) in before.items():
            outcome.files += 1
            period = date_text(mtime_ns / SECOND)
            shown = f"seed {seed}, {packer.name}: {path!r} ({kind}, {period})"
            standing = after.get(path)
            if standing is not None and standing[:2] == (kind, data):
                outcome.kept += 1
                continue
            if standing is not None:
                outcome.faults.append(f"{shown}: changed in place")
            elif period == day:
                outcome.faults.append(f"{shown}: of the current period, gone")
            else:
                if period not in archives:
                    archives[period] = read_archive(os.path.join(box.tree, period + packer.suffix))
                if archives[period].get(path) == (kind, data):
                    outcome.archived += 1
                else:
                    got = archives[period].get(path)
                    outcome.faults.append(f"{shown}: lost (its archive holds {got!r:.60})")
        if outcome.faults:
            outcome.faults.append(f"seed {seed}, {packer.name}: program output\n{result.describe()}")
    finally:
        box.cleanup()
    return outcome


@unittest.skipIf(is_windows(), "the POSIX program's packers and names")
class NothingLostTest(unittest.TestCase):
    maxDiff = None

    def test_every_file_stands_or_is_in_its_own_archive(self):
        def check(packer: Packer, t: PassOutcome, seeds: int) -> None:
            print(f"\n{packer.name}: trees={seeds - t.skipped} files={t.files} archived={t.archived} "
                  f"kept={t.kept} lost={t.files - t.archived - t.kept} failed passes={t.failed_passes}", file=sys.stderr)
            self.assertEqual(t.faults[:12], [], f"{len(t.faults)} faults")
            # Trees whose every pass failed, or whose files all stayed, would prove nothing.
            self.assertGreater(t.archived, 0, "nothing was archived")

        run_packers(self, PACKERS, "TAGESBUND_PROPERTY_SEEDS", "TAGESBUND_PROPERTY_PACKERS", DEFAULT_SEEDS, one_pass,
                    PassOutcome, check)


if __name__ == "__main__":
    unittest.main()
