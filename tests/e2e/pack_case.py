"""What the tests of tagesbund-pack share: a tree and an archive directory of their own, files with a last write
of their choosing, a list file, and a run judged by its exit code."""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
import unittest

import harness
import texts

PACK = os.environ.get("TAGESBUND_PACK_BINARY", "")
OLD = harness.local_time(2026, 12, 22, 9, 30)


class PackCase(unittest.TestCase):
    """base/tree holds the files, base/out the archives, base/list the list; LINE_END ends its lines."""

    maxDiff = None
    PREFIX = "tagesbund-pack-"
    LINE_END = b"\n"

    def setUp(self) -> None:
        self.base = os.path.realpath(tempfile.mkdtemp(prefix=self.PREFIX))
        self.addCleanup(shutil.rmtree, self.base, ignore_errors=True)
        self.tree = os.path.join(self.base, "tree")
        self.out = os.path.join(self.base, "out")
        self.empty()

    def empty(self) -> None:
        """A tree and an archive directory with nothing in them."""
        for directory in (self.tree, self.out):
            shutil.rmtree(directory, ignore_errors=True)
            os.mkdir(directory)

    def make(self, files: dict[bytes | str, bytes], links: dict[bytes, bytes] | None = None,
             mtime: float = OLD) -> None:
        for name, content in files.items():
            path = os.path.join(os.fsencode(self.tree), os.fsencode(name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
            os.utime(path, (mtime, mtime))
        for name, target in (links or {}).items():
            path = os.path.join(os.fsencode(self.tree), name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(target, path)
            os.utime(path, (mtime, mtime), follow_symlinks=False)

    def write_list(self, lines: list[bytes], end: bytes | None = None) -> str:
        end = self.LINE_END if end is None else end
        path = os.path.join(self.base, "list")
        with open(path, "wb") as f:
            f.write(b"".join(line + end for line in lines))
        return path

    def archives(self) -> list[str]:
        """The archives written, without their indexes."""
        return sorted(n for n in os.listdir(self.out) if not n.endswith(texts.PACK_INDEX_SUFFIX))

    def assertCode(self, result: subprocess.CompletedProcess, code: int) -> None:
        if result.returncode != code:
            out, err = result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")
            self.fail(f"exit code {result.returncode}, not {code}\n--- stdout ---\n{out}\n--- stderr ---\n{err}")
