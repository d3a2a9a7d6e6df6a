"""tagesbund-pack with the real archivers: new archives, proof, versions and restore."""

from __future__ import annotations

import os
import re
import shlex
import shutil
import stat
import subprocess
import unittest

import harness
import texts
from pack_case import OLD, PACK, PackCase

# The emulator of a cross build by its full path: some tests give the packer a PATH of their own.
EMULATOR = [shutil.which(harness.EMULATOR[0]) or harness.EMULATOR[0], *harness.EMULATOR[1:]] if harness.EMULATOR else []
FORMATS = ["tar", "tar.gz", "tar.xz", "tar.zst", "zip"]

# Names as a tree may hold them: not UTF-8, beyond the BMP, a leading "-", a blank at the end.
ODD_FILES = {
    b"bad\xff.txt": b"not utf-8\n",
    "📷 Foto.jpg".encode(): b"\x00\x01 photo" * 100,
    b"-lead": b"dash",
    b"sub/deep/trail ": b"blank at the end",
    b"sub/a\\b.txt": b"backslash in a name",
    b"big.bin": os.urandom(300_000),
}
ODD_LINKS = {b"sub/up": b"../../outside", b"dangling": b"nowhere"}


def _list_line(name: bytes) -> bytes:
    return b"./" + name if name.startswith(b"-") else name


@unittest.skipUnless(PACK and harness.MODE == "native", "tagesbund-pack runs natively")
class PackTestCase(PackCase):
    # -- making trees and lists

    def write_names(self, names: list[bytes], end: bytes | None = None) -> str:
        return self.write_list([_list_line(n) for n in names], end)

    def pack(self, *args: str, env: dict[str, str] | None = None, umask: int = 0o022) -> subprocess.CompletedProcess:
        full = dict(os.environ, LC_ALL="C.UTF-8", TZ=harness.TZ_NAME)
        full.update(env or {})
        result = subprocess.run([*EMULATOR, PACK, *args], cwd=self.tree, env=full, capture_output=True,
                                timeout=120, preexec_fn=lambda: os.umask(umask))
        if harness.SANITIZER_REPORT.search(result.stderr):
            self.fail(f"sanitizer report\n{result.stderr.decode(errors='replace')}")
        return result

    def pack_list(self, fmt: str, names: list[bytes], **kwargs) -> subprocess.CompletedProcess:
        return self.pack(fmt, os.path.join(self.out, "261222"), self.write_names(names), **kwargs)

    def snapshot(self, root: str) -> dict[bytes, tuple]:
        """Every file and link below root: content or link target, and last-write time."""
        found = {}
        broot = os.fsencode(root)
        for directory, dirs, names in os.walk(broot):
            for name in names + [d for d in dirs if os.path.islink(os.path.join(directory, d))]:
                path = os.path.join(directory, name)
                rel = os.path.relpath(path, broot)
                info = os.lstat(path)
                if stat.S_ISLNK(info.st_mode):
                    found[rel] = ("link", os.readlink(path), int(info.st_mtime))
                else:
                    with open(path, "rb") as f:
                        found[rel] = ("file", f.read(), int(info.st_mtime))
        return found

    def tool_dir(self, scripts: dict[str, str], real: tuple[str, ...] = ()) -> str:
        """A directory for PATH with the given scripts and links to the named real programs."""
        directory = os.path.join(self.base, "bin")
        os.makedirs(directory, exist_ok=True)
        for name in real:
            os.symlink(shutil.which(name), os.path.join(directory, name))
        for name, text in scripts.items():
            path = os.path.join(directory, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + text)
            os.chmod(path, 0o755)
        return directory


class FormatTest(PackTestCase):
    def test_each_format_packs_proves_and_restores_byte_for_byte(self) -> None:
        for fmt in FORMATS:
            with self.subTest(fmt=fmt):
                self.empty()
                self.make(ODD_FILES, ODD_LINKS)
                names = [*ODD_FILES, *ODD_LINKS, b"vanished.txt"]
                before = self.snapshot(self.tree)
                first = self.pack_list(fmt, names)
                self.assertCode(first, 0)
                self.assertRegex(first.stdout.decode(), texts.pattern(texts.PACK_WRITTEN, "[^\n]*", "8", "0", "1"))
                second = self.pack_list(fmt, names, umask=0)
                self.assertCode(second, 0)
                self.assertEqual(self.archives(), [f"261222.1.{fmt}", f"261222.2.{fmt}"])
                for archive in self.archives():
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.out, archive)).st_mode), 0o640)
                restored = os.path.join(self.base, "restored")
                shutil.rmtree(restored, ignore_errors=True)
                self.assertCode(self.pack("restore", self.out, "--period", "261222", "--to", restored), 0)
                self.assertEqual(self.snapshot(restored), before)
                self.assertEqual(self.snapshot(self.tree), before)

    def test_the_admins_own_tools_read_the_archive(self) -> None:
        self.make({b"a.txt": b"a", b"sub/b.txt": b"b"}, {b"sub/up": b"../../x"})
        names = [b"a.txt", b"sub/b.txt", b"sub/up"]
        for fmt in FORMATS:
            self.assertCode(self.pack_list(fmt, names), 0)
        for fmt in FORMATS:
            archive = os.path.join(self.out, f"261222.1.{fmt}")
            command = ["unzip", "-Z1", archive] if fmt == "zip" else ["tar", "-taf", archive]
            listed = subprocess.run(command, capture_output=True, check=True).stdout.split()
            self.assertEqual(sorted(listed), [b"a.txt", b"sub/b.txt", b"sub/up"], fmt)

    def test_nothing_left_is_success_without_an_archive(self) -> None:
        result = self.pack_list("tar.zst", [b"gone.txt", b"sub/gone.txt"])
        self.assertCode(result, 0)
        self.assertIn(texts.PACK_NOTHING_LEFT.format(2).encode(), result.stdout)
        self.assertEqual(self.archives(), [])

    def test_an_existing_archive_is_never_written(self) -> None:
        self.make({b"a.txt": b"new"})
        taken = os.path.join(self.out, "261222.1.tar")
        with open(taken, "wb") as f:
            f.write(b"cut archive of a stopped night")
        os.symlink(os.path.join(self.base, "elsewhere"), os.path.join(self.out, "261222.2.tar"))
        self.assertCode(self.pack_list("tar", [b"a.txt"]), 0)
        self.assertEqual(self.archives(), ["261222.1.tar", "261222.2.tar", "261222.3.tar"])
        with open(taken, "rb") as f:
            self.assertEqual(f.read(), b"cut archive of a stopped night")
        self.assertFalse(os.path.lexists(os.path.join(self.base, "elsewhere")))


class RefusalTest(PackTestCase):
    def test_a_missing_archiver_is_named(self) -> None:
        self.make({b"a.txt": b"a"})
        for fmt, missing, present in [("tar.zst", "zstd", ("tar",)), ("tar.xz", "xz", ("tar",)),
                                      ("tar", "tar", ()), ("zip", "zip", ())]:
            with self.subTest(fmt=fmt):
                shutil.rmtree(os.path.join(self.base, "bin"), ignore_errors=True)
                directory = self.tool_dir({}, present)
                result = self.pack_list(fmt, [b"a.txt"], env={"PATH": f"{directory}:relative:."})
                self.assertCode(result, 1)
                self.assertRegex(result.stderr.decode(), texts.pattern(texts.PACK_NOT_FOUND, re.escape(missing)))
                self.assertEqual(self.archives(), [])

    def test_an_archiver_in_the_tree_is_never_run(self) -> None:
        self.make({b"a.txt": b"a"})
        with open(os.path.join(self.tree, "tar"), "w") as f:
            f.write("#!/bin/sh\ntouch ran-from-tree\n")
        os.chmod(os.path.join(self.tree, "tar"), 0o755)
        result = self.pack_list("tar", [b"a.txt"], env={"PATH": ".:tree:"})
        self.assertCode(result, 1)
        self.assertFalse(os.path.exists(os.path.join(self.tree, "ran-from-tree")))

    def test_a_list_of_other_separators_is_refused_naming_the_option(self) -> None:
        self.make({b"sub/a.txt": b"a", b"b.txt": b"b"})
        cases = [
            ("crlf", [b"b.txt", b"sub/a.txt"], b"\r\n", "w="),
            ("backslash", [b"b.txt", b"sub\\a.txt"], b"\n", "p="),
            ("code page", [b"b.txt", "süb/ä.txt".encode("cp850")], b"\n", "y="),
        ]
        for label, names, end, option in cases:
            with self.subTest(label):
                path = self.write_names(names, end)
                result = self.pack("tar", os.path.join(self.out, "261222"), path)
                self.assertCode(result, 1)
                self.assertIn(option.encode(), result.stderr)
                self.assertEqual(self.archives(), [])


class ProofTest(PackTestCase):
    """False archivers that end with 0: the proof must catch each."""

    def setUp(self) -> None:
        super().setUp()
        self.shadow = os.path.join(self.base, "shadow")
        self.make({b"sub/a.txt": b"the real bytes", b"sub/b.txt": b"other file", b"c.txt": b"top"})
        os.makedirs(os.path.join(self.shadow, "sub"))
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(self.shadow, "sub", name), "wb") as f:
                f.write(b"substitute!!!!" if name == "a.txt" else b"other file")
        with open(os.path.join(self.shadow, "c.txt"), "wb") as f:
            f.write(b"top")
        self.real_tar = shutil.which("tar")

    def run_fake(self, script: str) -> subprocess.CompletedProcess:
        directory = self.tool_dir({"tar": script.replace("REAL", self.real_tar)})
        return self.pack_list("tar", [b"sub/a.txt", b"sub/b.txt", b"c.txt"],
                              env={"TAGESBUND_PACK_TAR": os.path.join(directory, "tar")})

    def test_false_archivers_are_caught(self) -> None:
        cases = [
            # Leaves the first name out.
            ("member left out", 'tr "\\000" "\\n" | tail -n +2 | tr "\\n" "\\000" | REAL "$@"\n',
             texts.PACK_PROOF_FAILED.format("sub/a.txt", texts.PACK_MISSING)),
            # Packs a substitute of the same size.
            ("other bytes", f'cd "{self.shadow}" && REAL "$@"\n',
             texts.PACK_PROOF_FAILED.format("sub/a.txt", texts.PACK_OTHER_CONTENT)),
            # The directory swapped for a link while tar reads, and left so.
            ("swapped and left", f'mv sub sub.real && ln -s "{self.shadow}/sub" sub && REAL "$@"\n',
             texts.PACK_PROOF_FAILED.format("sub/a.txt", texts.PACK_ONLY_BY_LINK)),
            # Swapped while tar reads, and back before the proof.
            ("swapped and back", f'mv sub sub.real && ln -s "{self.shadow}/sub" sub && REAL "$@"; s=$?; '
                                 f'rm sub && mv sub.real sub; exit $s\n',
             texts.PACK_PROOF_FAILED.format("sub/a.txt", texts.PACK_OTHER_CONTENT)),
            # An archive cut short.
            ("cut", 'REAL "$@" | head -c 1024\n', texts.opening(texts.PACK_UNREADABLE)),
        ]
        for label, script, refusal in cases:
            with self.subTest(label):
                result = self.run_fake(script)
                self.assertCode(result, 2)
                self.assertIn(refusal.encode(), result.stderr)
                self.assertEqual(self.archives(), [], "a failed run removes its archive")
                if os.path.islink(os.path.join(self.tree, "sub")):
                    os.remove(os.path.join(self.tree, "sub"))
                    os.rename(os.path.join(self.tree, "sub.real"), os.path.join(self.tree, "sub"))
                shutil.rmtree(os.path.join(self.base, "bin"))

    def test_the_benchmark_switch_skips_the_proof_loudly_and_only_at_1(self) -> None:
        leaves_out = 'tr "\\000" "\\n" | tail -n +2 | tr "\\n" "\\000" | REAL "$@"\n'
        variable = "TAGESBUND_PACK_SKIP_PROOF_FOR_BENCHMARK"
        for value, code in (("1", 0), ("yes", 2), ("0", 2)):
            with self.subTest(value):
                directory = self.tool_dir({"tar": leaves_out.replace("REAL", self.real_tar)})
                result = self.pack_list("tar", [b"sub/a.txt", b"sub/b.txt", b"c.txt"],
                                        env={"TAGESBUND_PACK_TAR": os.path.join(directory, "tar"), variable: value})
                self.assertCode(result, code)
                warned = f"WARNUNG: {variable}=1, das Archiv wird NICHT geprüft!".encode()
                self.assertEqual(warned in result.stderr, code == 0)
                self.assertEqual(b"NICHT gepr\xc3\xbcft\n" in result.stdout, code == 0)
                for name in self.archives():
                    os.remove(os.path.join(self.out, name))
                shutil.rmtree(os.path.join(self.base, "bin"))

    def test_a_file_changed_during_packing_is_no_fault(self) -> None:
        result = self.run_fake('REAL "$@"; s=$?; printf more >> sub/a.txt; exit $s\n')
        self.assertCode(result, 0)
        self.assertRegex(result.stdout.decode(), texts.pattern(texts.PACK_WRITTEN, "[^\n]*", "2", "1", "0"))

    def test_a_file_gone_between_look_and_archiver_leaves_the_survivors(self) -> None:
        # The first tar finds a file gone and fails; the next packs the rest into a new archive.
        marker = os.path.join(self.base, "once")
        result = self.run_fake(f'if [ ! -e "{marker}" ]; then touch "{marker}"; rm c.txt; fi; REAL "$@"\n')
        self.assertCode(result, 0)
        self.assertEqual(self.archives(), ["261222.1.tar"])
        self.assertRegex(result.stdout.decode(), texts.pattern(texts.PACK_WRITTEN, "[^\n]*", "2", "0", "1"))


class VersionsTest(PackTestCase):
    def test_three_versions_come_back_byte_for_byte(self) -> None:
        contents = [b"first version", b"second, longer version", b"third"]
        for fmt in ("tar.zst", "zip"):
            with self.subTest(fmt=fmt):
                for directory in (self.tree, self.out):
                    shutil.rmtree(directory)
                    os.mkdir(directory)
                for night, content in enumerate(contents):
                    # The same last write each night: the archive's number orders them.
                    self.make({b"logs/a.log": content})
                    self.assertCode(self.pack_list(fmt, [b"logs/a.log"]), 0)
                listed = self.pack("versions", self.out, "logs/a.log")
                self.assertCode(listed, 0)
                lines = listed.stdout.decode().splitlines()
                self.assertEqual([line.split("\t")[:4] for line in lines[1:]],
                                 [[str(n + 1), f"261222.{n + 1}.{fmt}", "261222", f"{len(c)} Bytes"]
                                  for n, c in enumerate(contents)])
                for pick, content in [("1", contents[0]), ("2", contents[1]), ("3", contents[2]), (None, contents[2])]:
                    to = os.path.join(self.base, f"r-{fmt}-{pick}")
                    args = ["restore", self.out, "logs/a.log", "--to", to] + (["--pick", pick] if pick else [])
                    self.assertCode(self.pack(*args), 0)
                    with open(os.path.join(to, "logs", "a.log"), "rb") as f:
                        self.assertEqual(f.read(), content)
                    self.assertEqual(int(os.stat(os.path.join(to, "logs", "a.log")).st_mtime), int(OLD))

    def test_cut_archives_and_older_names_are_read(self) -> None:
        self.make({b"a.txt": b"A" * 5000, b"b.txt": b"B" * 5000})
        subprocess.run(["tar", "-cf", os.path.join(self.out, "261222.tar"), "a.txt", "b.txt"], cwd=self.tree,
                       check=True)
        subprocess.run(f"tar -cjf - a.txt > {self.out}/261222.20261223000314.123456789.tar.bz2", shell=True,
                       cwd=self.tree, check=True)
        self.assertCode(self.pack_list("tar.gz", [b"a.txt", b"b.txt"]), 0)
        cut = os.path.join(self.out, "261222.1.tar.gz")
        with open(cut, "rb") as f:
            whole = f.read()
        with open(cut, "wb") as f:
            f.write(whole[: len(whole) // 2])
        listed = self.pack("versions", self.out, "a.txt")
        self.assertCode(listed, 0)
        text = listed.stdout.decode()
        self.assertRegex(text, texts.pattern(texts.PACK_CUT, re.escape("261222.1.tar.gz")))
        for archive in ("261222.tar", "261222.20261223000314.123456789.tar.bz2"):
            self.assertIn(f"\t{archive}\t261222\t5000 Bytes\t", text)
        # The next night packs into a new name beside the cut one.
        self.assertCode(self.pack_list("tar.gz", [b"a.txt"]), 0)
        self.assertIn("261222.2.tar.gz", self.archives())

    def test_the_index_lists_as_the_archive_and_is_passed_over_where_it_does_not_fit(self) -> None:
        for fmt in ("tar.zst", "zip"):
            with self.subTest(fmt=fmt):
                for directory in (self.tree, self.out):
                    shutil.rmtree(directory)
                    os.mkdir(directory)
                for night, content in enumerate((b"first one", b"second, longer")):
                    self.make({b"logs/a.log": content, b"b.txt": b"b"}, {} if night else {b"logs/up": b"../x"})
                    self.assertCode(self.pack_list(fmt, [b"logs/a.log", b"b.txt", b"logs/up"]), 0)
                # Something at the third archive's index name: left as it is, and no index of that archive.
                third = os.path.join(self.out, f"261222.3.{fmt}")
                with open(third + texts.PACK_INDEX_SUFFIX, "wb") as f:
                    f.write(b"not ours")
                self.make({b"logs/a.log": b"third"})
                blocked = self.pack_list(fmt, [b"logs/a.log"])
                self.assertCode(blocked, 0)
                self.assertIn(texts.PACK_INDEX_NOT_WRITTEN.format(third + texts.PACK_INDEX_SUFFIX, "File exists")
                              .encode(), blocked.stderr)
                with open(third + texts.PACK_INDEX_SUFFIX, "rb") as f:
                    self.assertEqual(f.read(), b"not ours")
                for n in (1, 2):
                    index = os.path.join(self.out, f"261222.{n}.{fmt}{texts.PACK_INDEX_SUFFIX}")
                    self.assertEqual(stat.S_IMODE(os.stat(index).st_mode), 0o640)
                indexes = [f"261222.{n}.{fmt}{texts.PACK_INDEX_SUFFIX}" for n in (1, 2)]
                aside = os.path.join(self.base, "aside-" + fmt)
                os.mkdir(aside)
                listings = []
                for there, elsewhere in ((self.out, aside), (aside, self.out)):
                    listings.append([self.pack("versions", self.out, n).stdout for n in ("logs/a.log", "logs/up")])
                    for name in indexes:
                        os.replace(os.path.join(there, name), os.path.join(elsewhere, name))
                self.assertEqual(listings[0], listings[1])
                self.assertIn(b"\t261222.2." + fmt.encode() + b"\t261222\t14 Bytes\t", listings[0][0])
                # The first archive replaced by the third's bytes: its index no longer fits and is not trusted.
                first = os.path.join(self.out, f"261222.1.{fmt}")
                shutil.copyfile(third, first + ".new")
                os.replace(first + ".new", first)
                listed = self.pack("versions", self.out, "logs/a.log")
                self.assertCode(listed, 0)
                self.assertIn(b"\t261222.1." + fmt.encode() + b"\t261222\t5 Bytes\t", listed.stdout)
                to = os.path.join(self.base, f"to-{fmt}")
                self.assertCode(self.pack("restore", self.out, "logs/a.log", "--pick", "1", "--to", to), 0)
                with open(os.path.join(to, "logs", "a.log"), "rb") as f:
                    self.assertEqual(f.read(), b"third")

    @unittest.skipUnless(shutil.which("7z"), "no 7-Zip")
    def test_a_7z_is_read_through_7zip_itself(self) -> None:
        # Windows writes 7z; its versions and restore read it through 7-Zip wherever it lies.
        self.make({"📷/a.txt".encode(): b"A" * 70_000, b"b.txt": b""}, {b"up": b"../../escape"})
        subprocess.run(["7z", "a", "-snl", "-bso0", "-bsp0", os.path.join(self.out, "261222.1.7z"), "📷", "b.txt", "up"],
                       cwd=self.tree, check=True)
        listed = self.pack("versions", self.out, "up")
        self.assertCode(listed, 0)
        self.assertIn(b"\t261222.1.7z\t261222\tLink -> ../../escape\t", listed.stdout)
        to = os.path.join(self.base, "to")
        self.assertCode(self.pack("restore", self.out, "--period", "261222", "--to", to), 0)
        self.assertEqual(self.snapshot(to), self.snapshot(self.tree))

    def test_restore_never_writes_over_or_out_of_its_target(self) -> None:
        self.make({b"sub/a.txt": b"archived"}, {b"sub/up": b"../../../escape"})
        self.assertCode(self.pack_list("tar", [b"sub/a.txt", b"sub/up"]), 0)
        to = os.path.join(self.base, "to")
        os.makedirs(os.path.join(to, "sub"))
        with open(os.path.join(to, "sub", "a.txt"), "wb") as f:
            f.write(b"already here")
        result = self.pack("restore", self.out, "sub/a.txt", "--to", to)
        self.assertCode(result, 1)
        with open(os.path.join(to, "sub", "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"already here")
        self.assertCode(self.pack("restore", self.out, "sub/up", "--to", to), 0)
        self.assertEqual(os.readlink(os.path.join(to, "sub", "up")), "../../../escape")


@unittest.skipUnless(PACK and harness.MODE == "native" and harness.BINARY, "the main program beside tagesbund-pack")
class WithTagesbundTest(harness.ProgramTestCase):
    def test_recommended_line_archives_deletes_and_restores(self) -> None:
        days = {3: {"logs/a.log": b"three days ago", "-dash.txt": b"dash"},
                4: {"logs/a.log": "vier Tage 📷".encode(), "b.txt": b"b" * 100_000}}
        wanted = {}
        for ago, files in days.items():
            for name, content in files.items():
                path = self.box.file(f"d{ago}/{name}", content, harness.days_ago(ago))
                wanted[(ago, f"d{ago}/{name}")] = (content, os.stat(path).st_mtime)
        os.symlink("../../outside", os.path.join(self.box.tree, "d3", "up"))
        os.utime(os.path.join(self.box.tree, "d3", "up"), (harness.days_ago(3),) * 2, follow_symlinks=False)
        home = os.path.dirname(PACK)
        if EMULATOR:
            # The program starts the packer itself, which the system runs only through the emulator.
            home = os.path.join(self.box.base, "bin")
            os.mkdir(home)
            with open(os.path.join(home, "tagesbund-pack"), "w") as f:
                f.write("#!/bin/sh\nexec " + " ".join(shlex.quote(w) for w in [*EMULATOR, PACK]) + ' "$@"\n')
            os.chmod(os.path.join(home, "tagesbund-pack"), 0o755)
        env = {"PATH": home + ":" + os.environ.get("PATH", "")}
        result = self.run_program(["c=1", "x=1", "e=*.tar*;*.zip;*.7z;*.$$$", "tagesbund-pack", "tar.zst", "$2", "$1"],
                                  env=env)
        self.assertSlept(result)
        archives = sorted(n for n in os.listdir(self.box.tree) if n.endswith(".tar.zst"))
        self.assertEqual(len(archives), 2, result.describe())
        indexes = [a + texts.PACK_INDEX_SUFFIX for a in archives]
        self.assertEqual(self.box.tree_files(), sorted(archives + indexes))
        # Old archives and indexes are no files to pack: the recommended exclusions cover both.
        for name in archives + indexes:
            os.utime(os.path.join(self.box.tree, name), (harness.days_ago(5),) * 2)
        self.assertSlept(self.run_program(["c=1", "x=1", "e=*.tar*;*.zip;*.7z;*.$$$", "tagesbund-pack", "tar.zst", "$2",
                                           "$1"], env=env))
        self.assertEqual(self.box.tree_files(), sorted(archives + indexes))
        for archive in archives:
            period = archive.split(".")[0]
            to = os.path.join(self.box.base, "restore-" + period)
            subprocess.run([*EMULATOR, PACK, "restore", self.box.tree, "--period", period, "--to", to], check=True,
                           capture_output=True)
        for (ago, name), (content, mtime) in wanted.items():
            period = [a.split(".")[0] for a in archives][0 if ago == 4 else 1]
            with open(os.path.join(self.box.base, "restore-" + period, name), "rb") as f:
                self.assertEqual(f.read(), content, name)
        link = os.path.join(self.box.base, "restore-" + archives[1].split(".")[0], "d3", "up")
        self.assertEqual(os.readlink(link), "../../outside")

    def test_a_directory_that_seemed_gone_keeps_its_files(self) -> None:
        # While our packer looks and proves, a directory stands emptied (moved away and back by
        # anyone who may rename it): nothing reached, no member, exit 0. Deletion, which would find
        # the files unchanged afterwards, must take only what the proof names.
        for name in ("d3/logs/a.log", "d3/b.txt", "d4/c.txt", "d4/sub/d.txt"):
            self.box.file(name, name.encode(), harness.days_ago(int(name[1])))
        wrapper = os.path.join(self.box.base, "swapping-pack")
        real = " ".join(shlex.quote(w) for w in [*EMULATOR, PACK])
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nif grep -q "^d4/" "$3"; then d=d4; else d=d3/logs; fi\n'
                    f'mv "$d" "$d.away" && mkdir "$d" && {real} "$@"; s=$?\n'
                    'rmdir "$d" && mv "$d.away" "$d"; exit $s\n')
        os.chmod(wrapper, 0o755)
        result = self.run_program(["x=1", "e=*.tar*;*.zip;*.7z;*.$$$", wrapper, "tar", "$2", "$1"])
        self.assertSlept(result)
        # d3's archive holds b.txt alone, and d4 got none.
        archives = [n for n in os.listdir(self.box.tree) if n.endswith(".tar")]
        self.assertEqual(len(archives), 1, result.describe())
        self.assertEqual([n for n in self.box.tree_files() if not n.endswith(texts.PACK_INDEX_SUFFIX)],
                         sorted(archives + ["d3/logs/a.log", "d4/c.txt", "d4/sub/d.txt"]))
        for name in ("d3/logs/a.log", "d4/c.txt", "d4/sub/d.txt"):
            self.assertIn(texts.KEPT_UNPROVEN.format(name), result.text)

    def test_a_name_of_any_bytes_that_went_fails_no_night(self) -> None:
        # Not UTF-8 and gone before our packer looks: with deletion going by the proof it is a file
        # gone, not a list of another code page.
        self.box.file("keep.txt", b"k", harness.days_ago(3))
        odd = os.path.join(os.fsencode(self.box.tree), b"bad\xff.txt")
        with open(odd, "wb") as f:
            f.write(b"odd")
        os.utime(odd, (harness.days_ago(3),) * 2)
        wrapper = os.path.join(self.box.base, "removing-pack")
        real = " ".join(shlex.quote(w) for w in [*EMULATOR, PACK])
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nrm -f \"$(printf 'bad\\377.txt')\" && exec {real} \"$@\"\n")
        os.chmod(wrapper, 0o755)
        result = self.run_program(["x=1", "e=*.tar*;*.zip;*.7z;*.$$$", wrapper, "tar", "$2", "$1"])
        self.assertSlept(result)
        self.assertEqual([n for n in self.box.tree_files() if not n.endswith((".tar", texts.PACK_INDEX_SUFFIX))], [])
        self.assertIn(texts.KEPT_GONE.format("bad\ufffd.txt"), result.text)


if __name__ == "__main__":
    unittest.main()
