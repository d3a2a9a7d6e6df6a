"""What the property tests share: odd names, packer lines, trees as found, and the run of many random trees.

Each test makes its own trees from a seed and judges them in its own way; run_packers runs every
seed with every wanted packer side by side and checks each packer's totals in a subtest of its own.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import os
import random
import re
import shutil
import unittest
from dataclasses import dataclass, field
from typing import Callable, NamedTuple, Sequence

SECOND = 1_000_000_000


def parse_seeds(text: str) -> list[int]:
    seeds: list[int] = []
    for part in text.split(","):
        if "-" in part:
            first, last = part.split("-", 1)
            seeds.extend(range(int(first), int(last) + 1))
        elif part.strip():
            seeds.append(int(part))
    return seeds


# ---------------------------------------------------------------------------
# Names

WORDS = [b"a", b"b1", b"datei.txt", "Bär.txt".encode(), "日本.dat".encode(), "\U0001F600".encode(), b"x.log",
         "é".encode(), "\u00a0nb".encode(), b"q", b"sub", b"LIST", b".hidden", b"n.tar"]
OPTIONS = [b"-C sub", b"--remove-files", b"-x", b"--files-from=a", b"-", b"-T", b"--", b"-@"]
PUNCTUATION = [b";", b"@", b"#", b"%", b"$", b"~", b"!", b"&", b"|", b"'", b"(", b")", b"{", b"}", b"=", b",",
               b"*", b"?", b"[ab]", b"[!a]", b"[", b"]"]
BACKSLASHES = [b"\\", b"\\\\", b"\\t", b"\\n", b"\\101", b"\\?", b"\\ "]
NOT_UTF8 = [b"\xff", b"\xe4", b"\xc3", b"\x80", b"\xed\xa0\x80", b"\xf0\x9f"]
CONTROLS = [b"\x01", b"\t", b"\n", b"\r", b"\x1b", b"\x7f"]


def insert(rng: random.Random, name: bytes, piece: bytes) -> bytes:
    at = rng.randint(0, len(name))
    return name[:at] + piece + name[at:]


def odd_name(rng: random.Random, undecodable: bool) -> bytes:
    """One name: a word with one or two odd touches; bytes that are not UTF-8 only where allowed."""
    name = rng.choice(WORDS)
    for _ in range(rng.choice((0, 1, 1, 2))):
        touch = rng.randrange(11)
        if touch == 0:
            name = rng.choice((b" " + name, name + b" ", b" " + name + b" ", b"  " + name))
        elif touch == 1:
            name = rng.choice(OPTIONS) if rng.random() < 0.5 else b"-" + name
        elif touch == 2:
            name = rng.choice((b'"' + name + b'"', b"'" + name + b"'", name + b'"', insert(rng, name, b'"')))
        elif touch == 3:
            name = insert(rng, name, rng.choice(BACKSLASHES))
        elif touch in (4, 5):
            name = insert(rng, name, rng.choice(PUNCTUATION))
        elif touch == 6:
            name = rng.choice((b"@", b"#")) + name
        elif touch == 7 and undecodable:
            name = insert(rng, name, rng.choice(NOT_UTF8))
        elif touch == 8:
            name = insert(rng, name, rng.choice(CONTROLS))
        elif touch == 9:
            name = name + b"L" * rng.randint(100, 240)
        else:
            name = insert(rng, name, "ä".encode())
    return valid_name(name[:255]) or b"z"


def valid_name(name: bytes) -> bytes | None:
    if not name or b"/" in name or b"\0" in name or name in (b".", b".."):
        return None
    if re.fullmatch(rb"\d{6}\..*", name):  # the shape of an archive's name
        return None
    return name


# ---------------------------------------------------------------------------
# Packers

@dataclass(frozen=True)
class Packer:
    name: str
    args: tuple[str, ...]
    tools: tuple[str, ...]  # what the line runs; the first is the packer itself
    suffix: str = ""  # what follows the date text in the name of a period's archive
    outside: bool = False  # archives outside the tree

    @property
    def tool(self) -> str:
        return self.tools[0]


def missing_tools(packer: Packer) -> list[str]:
    # tagesbund-pack is the build's own: the tests put it on the packers' PATH (harness.with_pack).
    own = {"tagesbund-pack"} if os.environ.get("TAGESBUND_PACK_BINARY") else set()
    return [t for t in packer.tools if t not in own and shutil.which(t) is None]


# ---------------------------------------------------------------------------
# Trees and archives as found

class Found(NamedTuple):
    kind: str  # "file" | "link"
    data: bytes  # a file's bytes or a link's target text
    mtime_ns: int


def scan(tree: str) -> dict[bytes, Found]:
    """Every file and link below tree, by its relative path ("/" between names), a directory's own
    before those of its subdirectories (the order of os.walk, which a seed's choices follow)."""
    found: dict[bytes, Found] = {}
    root = os.fsencode(tree)

    def visit(rel: bytes) -> None:
        below = []
        with os.scandir(os.path.join(root, rel) if rel else root) as listing:
            for entry in listing:
                path = rel + b"/" + entry.name if rel else entry.name
                info = entry.stat(follow_symlinks=False)
                if entry.is_symlink():
                    found[path] = Found("link", os.readlink(entry.path), info.st_mtime_ns)
                elif entry.is_dir(follow_symlinks=False):
                    below.append(path)
                else:
                    with open(entry.path, "rb") as f:
                        found[path] = Found("file", f.read(), info.st_mtime_ns)
        for path in below:
            visit(path)

    visit(b"")
    return found


def member_path(name: bytes) -> bytes:
    while name.startswith(b"./"):
        name = name[2:]
    return name


# ---------------------------------------------------------------------------
# Many trees

@dataclass
class Outcome:
    """What the trees of one packer came to; each test adds its counts (all of them numbers)."""
    faults: list[str] = field(default_factory=list)

    def counts(self) -> list[str]:
        return [f.name for f in dataclasses.fields(self) if f.name != "faults"]

    def add(self, other: Outcome) -> None:
        for name in self.counts():
            setattr(self, name, getattr(self, name) + getattr(other, name))
        self.faults.extend(other.faults)


def run_packers(test: unittest.TestCase, packers: Sequence[Packer], seeds_variable: str, packers_variable: str,
                default_seeds: str, one_tree: Callable[[int, Packer], Outcome], outcome: Callable[[], Outcome],
                check: Callable[[Packer, Outcome, int], None]) -> None:
    """one_tree(seed, packer) for the seeds and packers the variables pick, side by side; then check(packer,
    its totals, the number of seeds) in a subtest for each packer, skipped where a tool is missing."""
    seeds = parse_seeds(os.environ.get(seeds_variable, default_seeds))
    wanted = os.environ.get(packers_variable)
    chosen = [p for p in packers if not wanted or p.name in wanted.split(",")]
    workers = min(8, 2 * len(os.sched_getaffinity(0)))
    totals = {p.name: outcome() for p in chosen}
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        runs = {pool.submit(one_tree, seed, p): p for seed in seeds for p in chosen if not missing_tools(p)}
        for done in concurrent.futures.as_completed(runs):
            totals[runs[done].name].add(done.result())
    for packer in chosen:
        with test.subTest(packer=packer.name):
            if missing_tools(packer):
                test.skipTest(f"not installed: {missing_tools(packer)}")
            check(packer, totals[packer.name], len(seeds))
