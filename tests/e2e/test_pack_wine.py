"""tagesbund-pack.exe under Wine with the real 7-Zip 26 (7z.exe): zip and 7z, proof, versions and restore."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import unittest
import zipfile

import harness
import passes
import texts
from pack_case import OLD, PACK, PackCase

HERE = os.path.dirname(os.path.abspath(__file__))
# The 7z.exe of the standard 7-Zip installation, 26.03, with its 7z.dll (scripts/fetch-7za-exe).
SEVEN_Z_EXE = os.environ.get("TAGESBUND_7Z_EXE") or os.path.join(HERE, "..", "..", "build", "7z-win", "7z.exe")
# Beyond the BMP, beyond Latin-1, a blank, a directory.
NAMES = {"📷 Foto.jpg": b"\x00\x01 photo" * 100, "Bär/ä ö.txt": b"umlaut", "плюс.txt": b"p" * 70_000}


def wine_path(path: str) -> str:
    return harness.windows_path(path)


@unittest.skipUnless(harness.is_windows() and PACK, "tagesbund-pack.exe under Wine")
@unittest.skipUnless(os.path.isfile(SEVEN_Z_EXE), "no Windows 7z.exe (scripts/fetch-7za-exe)")
class WinePackTestCase(PackCase):
    PREFIX = "tagesbund-pack-wine-"
    LINE_END = b"\r\n"

    def pack(self, *args: str, seven_zip: str | None = SEVEN_Z_EXE, env: dict[str, str] | None = None,
             cwd: str | None = None, program: str = PACK) -> subprocess.CompletedProcess:
        full = dict(os.environ, LC_ALL="C.UTF-8", TZ=harness.TZ_NAME, WINEDEBUG="-all",
                    WINEPREFIX=harness._wine_prefix())
        full.pop("TAGESBUND_PACK_7Z", None)
        if seven_zip is not None:
            full["TAGESBUND_PACK_7Z"] = wine_path(seven_zip)
        full.update(env or {})
        harness._prepare_wine(full)
        return subprocess.run([harness.WINE, program, *args], cwd=cwd or self.tree, env=full, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=300)

    def pack_list(self, fmt: str, names: list[str], **kwargs) -> subprocess.CompletedProcess:
        lines = [n.replace("/", "\\").encode() for n in names]
        return self.pack(fmt, wine_path(os.path.join(self.out, "261222")), wine_path(self.write_list(lines)),
                         **kwargs)

    def snapshot(self, root: str) -> dict[str, tuple[bytes, int]]:
        found = {}
        for directory, _, names in os.walk(root):
            for name in names:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, root)] = (f.read(), int(os.stat(path).st_mtime))
        return found


class SevenZipFormatsTest(WinePackTestCase):
    def test_zip_and_7z_keep_every_night_and_give_each_version_back(self) -> None:
        for fmt in ("zip", "7z"):
            with self.subTest(fmt=fmt):
                self.empty()
                self.make(NAMES)
                before = self.snapshot(self.tree)
                # A line whose file went since the walk: the others are packed.
                first = self.pack_list(fmt, [*NAMES, "vanished.txt"])
                self.assertCode(first, 0)
                written = texts.pattern(texts.PACK_WRITTEN.rstrip("\n"), "[^\n]*", "3", "0", "1")
                self.assertRegex(first.stdout.decode(), written)
                # A namesake on the next night, and another.
                for content in (b"first a.log", b"second, longer a.log"):
                    self.make({"a.log": content})
                    self.assertCode(self.pack_list(fmt, ["a.log"]), 0)
                self.assertEqual(self.archives(), [f"261222.{n}.{fmt}" for n in (1, 2, 3)])
                if fmt == "zip":
                    # The admin's own tools read it, names in "/" and UTF-8.
                    with zipfile.ZipFile(os.path.join(self.out, "261222.1.zip")) as archive:
                        self.assertEqual({i.filename: archive.read(i) for i in archive.infolist()}, NAMES)
                listed = self.pack("versions", wine_path(self.out), "a.log")
                self.assertCode(listed, 0)
                rows = [line.split("\t")[:4] for line in listed.stdout.decode().splitlines()[1:]]
                self.assertEqual(rows, [["1", f"261222.2.{fmt}", "261222", "11 Bytes"],
                                        ["2", f"261222.3.{fmt}", "261222", "20 Bytes"]])
                # Each archive's index lists as the archive itself does.
                indexes = [a + texts.PACK_INDEX_SUFFIX for a in self.archives()]
                self.assertEqual(sorted(set(os.listdir(self.out)) - set(self.archives())), indexes)
                for name in indexes:
                    os.remove(os.path.join(self.out, name))
                self.assertEqual(self.pack("versions", wine_path(self.out), "a.log").stdout, listed.stdout)
                for pick, content in [("1", b"first a.log"), (None, b"second, longer a.log")]:
                    to = os.path.join(self.base, f"r-{fmt}-{pick}")
                    args = ["restore", wine_path(self.out), "a.log", "--to", wine_path(to)]
                    self.assertCode(self.pack(*args, *(["--pick", pick] if pick else [])), 0)
                    self.assertEqual(self.snapshot(to), {"a.log": (content, int(OLD))})
                # A whole period: the newest of each name, names byte for byte, times kept.
                to = os.path.join(self.base, f"period-{fmt}")
                self.assertCode(self.pack("restore", wine_path(self.out), "--period", "261222", "--to", wine_path(to)),
                                0)
                self.assertEqual(self.snapshot(to), {**before, "a.log": (b"second, longer a.log", int(OLD))})
                # One name asked for with the system's separator.
                to = os.path.join(self.base, f"one-{fmt}")
                self.assertCode(self.pack("restore", wine_path(self.out), "Bär\\ä ö.txt", "--to", wine_path(to)), 0)
                self.assertEqual(self.snapshot(to), {os.path.join("Bär", "ä ö.txt"): (b"umlaut", int(OLD))})
                self.assertEqual(self.snapshot(self.tree), {**before, "a.log": (b"second, longer a.log", int(OLD))})

    def test_nothing_left_is_success_without_an_archive(self) -> None:
        result = self.pack_list("7z", ["gone.txt", "sub/gone.txt"])
        self.assertCode(result, 0)
        self.assertIn(texts.PACK_NOTHING_LEFT.format(2).rstrip("\n").encode(), result.stdout)
        self.assertEqual(self.archives(), [])

    def test_a_cut_7z_of_a_stopped_night_stays_and_the_next_takes_a_new_name(self) -> None:
        self.make({"a.txt": b"a"})
        self.assertCode(self.pack_list("7z", ["a.txt"]), 0)
        first = os.path.join(self.out, "261222.1.7z")
        with open(first, "rb") as f:
            whole = f.read()
        with open(first, "wb") as f:
            f.write(whole[: len(whole) // 2])
        # What a killed run leaves: its private directory with the archive begun.
        os.mkdir(os.path.join(self.out, "261222.pack-1.$$$"))
        self.assertCode(self.pack_list("7z", ["a.txt"]), 0)
        self.assertEqual(self.archives(), ["261222.1.7z", "261222.2.7z", "261222.pack-1.$$$"])
        with open(first, "rb") as f:
            self.assertEqual(f.read(), whole[: len(whole) // 2])
        listed = self.pack("versions", wine_path(self.out), "a.txt")
        self.assertCode(listed, 0)
        self.assertRegex(listed.stdout.decode(), texts.pattern(texts.PACK_CUT.rstrip("\n"), re.escape("261222.1.7z")))
        self.assertIn(b"\t261222.2.7z\t261222\t1 Bytes\t", listed.stdout)

    def test_the_older_windows_lines_zips_are_read_with_their_names(self) -> None:
        # As the older recommended line wrote them: names that the OEM code page holds are stored in it.
        self.make({"Bär/ä ö.txt": b"umlaut", "📷.jpg": b"photo"})
        self.write_list(["Bär\\ä ö.txt".encode(), "📷.jpg".encode()])
        made = self.pack("a", "-scsUTF-8", "-spd", "-bso0", "-bsp0", "-i@" + wine_path(os.path.join(self.base, "list")),
                         wine_path(os.path.join(self.out, "261222.3.zip")), program=SEVEN_Z_EXE)
        self.assertCode(made, 0)
        for name, size in [("Bär\\ä ö.txt", 6), ("📷.jpg", 5)]:
            listed = self.pack("versions", wine_path(self.out), name)
            self.assertCode(listed, 0)
            self.assertIn(f"\t261222.3.zip\t261222\t{size} Bytes\t".encode(), listed.stdout)


    def test_links_of_a_posix_zip_come_back_as_links_or_are_named(self) -> None:
        # Info-ZIP's zip of a POSIX tree: a link beside its target and one that climbs out.
        if shutil.which("zip") is None:
            self.skipTest("no Info-ZIP zip")
        posix = os.path.join(self.base, "posix")
        os.makedirs(os.path.join(posix, "sub"))
        self.make({})
        with open(os.path.join(posix, "sub", "real.txt"), "wb") as f:
            f.write(b"real")
        os.utime(os.path.join(posix, "sub", "real.txt"), (OLD, OLD))
        os.symlink("real.txt", os.path.join(posix, "sub", "link"))
        os.symlink("../../escape", os.path.join(posix, "up"))
        subprocess.run(["zip", "-q", "-y", os.path.join(self.out, "261222.1.zip"), "sub/real.txt", "sub/link", "up"],
                       cwd=posix, check=True)
        to = os.path.join(self.base, "to")
        result = self.pack("restore", wine_path(self.out), "--period", "261222", "--to", wine_path(to))
        self.assertEqual(self.snapshot(to)[os.path.join("sub", "real.txt")], (b"real", int(OLD)))
        for name, target in [("sub/link", "real.txt"), ("up", "../../escape")]:
            path = os.path.join(to, name)
            if os.path.islink(path):
                self.assertEqual(os.readlink(path).replace("\\", "/"), target)
            else:
                # Where the system makes no links (Wine), each is named and the run fails.
                self.assertCode(result, 1)
                refused = texts.pattern(texts.PACK_NOT_RESTORED, re.escape(name),
                                        re.escape(texts.opening(texts.PACK_LINK_NOT_MADE)) + "[^\n]*")
                self.assertRegex(result.stderr.decode(), refused)
                self.assertNotIn(texts.PACK_RESTORED.format(name).rstrip("\n").encode(), result.stdout)
                self.assertFalse(os.path.lexists(path))


class SevenZipRefusalTest(WinePackTestCase):
    def test_a_missing_7zip_is_named(self) -> None:
        if os.path.exists(os.path.join(harness._wine_prefix(), "drive_c", "Program Files", "7-Zip", "7z.exe")):
            self.skipTest("7-Zip is installed in the Wine prefix")
        self.make({"a.txt": b"a"})
        for label, given in [("none", None), ("relative", "7z.exe"), ("absent", "C:\\nowhere\\7z.exe")]:
            with self.subTest(label):
                env = {} if given is None else {"TAGESBUND_PACK_7Z": given}
                result = self.pack_list("zip", ["a.txt"], seven_zip=None, env=env)
                self.assertCode(result, 1)
                refused = texts.PACK_NOT_FOUND if given is None else texts.PACK_NOT_FOUND_GIVEN
                self.assertRegex(result.stderr.decode(), texts.pattern(refused.rstrip("\n")))
                self.assertIn(b"7z", result.stderr)
                self.assertIn(b"TAGESBUND_PACK_7Z", result.stderr)
                if given is None:
                    self.assertIn("C:\\Program Files\\7-Zip\\7z.exe".encode(), result.stderr)
                self.assertEqual(self.archives(), [])

    def test_a_7zip_in_the_current_directory_is_never_run(self) -> None:
        if os.path.exists(os.path.join(harness._wine_prefix(), "drive_c", "Program Files", "7-Zip", "7z.exe")):
            self.skipTest("7-Zip is installed in the Wine prefix")
        self.make({"a.txt": b"a"})
        for name in ("7z.exe", "7z.dll"):
            shutil.copy(os.path.join(os.path.dirname(SEVEN_Z_EXE), name), os.path.join(self.tree, name))
        result = self.pack_list("zip", ["a.txt"], seven_zip=None, env={"WINEPATH": ".;tree"})
        self.assertCode(result, 1)
        self.assertRegex(result.stderr.decode(), texts.pattern(texts.PACK_NOT_FOUND.rstrip("\n")))
        self.assertEqual(self.archives(), [])

    def test_a_list_of_another_setting_is_refused_naming_the_option(self) -> None:
        self.make({"sub/a.txt": b"a", "b.txt": b"b", "ä.txt": b"a"})
        cases = [
            ("LF", [b"b.txt", b"sub\\a.txt"], b"\n", "w="),
            ("slash", [b"b.txt", b"sub/a.txt"], b"\r\n", "p="),
            ("code page", [b"b.txt", "ä.txt".encode("cp1252")], b"\r\n", "y=65001"),
        ]
        for label, lines, end, option in cases:
            for fmt in ("zip", "7z"):
                with self.subTest(label, fmt=fmt):
                    result = self.pack(fmt, wine_path(os.path.join(self.out, "261222")),
                                       wine_path(self.write_list(lines, end)))
                    self.assertCode(result, 1)
                    self.assertIn(option.encode(), result.stderr)
                    self.assertEqual(self.archives(), [])


@unittest.skipUnless(harness.is_windows() and PACK and harness.BINARY, "tagesbund.exe beside tagesbund-pack.exe")
@unittest.skipUnless(os.path.isfile(SEVEN_Z_EXE), "no Windows 7z.exe (scripts/fetch-7za-exe)")
class WithTagesbundWineTest(passes.PassTestCase):
    def test_the_recommended_line_archives_deletes_and_restores(self) -> None:
        days = {3: {"logs/a.log": b"three days ago", "📷.jpg": b"photo"},
                4: {"logs/a.log": "vier Tage 📷".encode(), "b.txt": b"b" * 100_000}}
        for ago, files in days.items():
            for name, content in files.items():
                self.box.file(name if ago == 3 else f"d4/{name}", content, harness.days_ago(ago))
        env = {"WINEPATH": wine_path(os.path.dirname(PACK)), "TAGESBUND_PACK_7Z": wine_path(SEVEN_Z_EXE)}
        result = self.run_program(["c=1", "x=1", "k=1", "y=65001", "tagesbund-pack.exe", "zip", "$2", "$1"], env=env)
        self.guard_midnight()
        self.assertSlept(result)
        periods = {ago: passes.date_text(harness.days_ago(ago)) for ago in days}
        self.assertEqual(sorted(passes.results(result)), sorted((p, 0) for p in periods.values()))
        self.assertEqual(self.box.tree_files(),
                         sorted(f"{p}.1.zip{s}" for p in periods.values() for s in ("", texts.PACK_INDEX_SUFFIX)))
        # Deletion went by the proof our packer left beside each list: every line proven.
        [kept] = self.box.lists(identities=True).values()
        for period in periods.values():
            lines = kept[period].count(b"\r\n")
            proof = kept[period + harness.PROOF_SUFFIX]
            self.assertEqual(len(proof), lines * harness.PROVEN_RECORD)
            self.assertEqual({proof[i - 8:i] for i in range(harness.PROVEN_RECORD, len(proof) + 1, harness.PROVEN_RECORD)},
                             {(1).to_bytes(8, "little")})
        for ago, files in days.items():
            to = os.path.join(self.box.base, f"restore-{ago}")
            restored = subprocess.run(
                [harness.WINE, PACK, "restore", wine_path(self.box.tree), "--period", periods[ago], "--to",
                 wine_path(to)], env=self.box.environment(env), capture_output=True, timeout=300)
            self.assertEqual(restored.returncode, 0, restored.stderr.decode(errors="replace"))
            wanted = {(name if ago == 3 else f"d4/{name}").replace("/", os.sep): content
                      for name, content in files.items()}
            got = {}
            for directory, _, names in os.walk(to):
                for name in names:
                    path = os.path.join(directory, name)
                    with open(path, "rb") as f:
                        got[os.path.relpath(path, to)] = f.read()
                    self.assertEqual(int(os.stat(path).st_mtime), int(harness.days_ago(ago)))
            self.assertEqual(got, wanted)


if __name__ == "__main__":
    unittest.main()
