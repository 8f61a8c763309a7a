# SPDX-License-Identifier: ISC
"""The installed tree, the man pages and the Debian package."""

import filecmp
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program, run  # noqa: E402

BUILD = os.environ["BUILD_DIR"]
SOURCE = os.path.join(os.path.dirname(__file__), "../..")
HEADING_AND_COS_HALF = (b"     Etwas Rechnen:\n"
                        b"     .8775825618903727587\n")
PROGRAMS = ["bin/fpconsts", "bin/imgshow", "libexec/numwerk/test"]
MAN_PAGES = ["share/man/man1/fpconsts.1.gz", "share/man/man1/imgshow.1.gz"]
# The README holds test's documentation, as a test(1) would collide with
# coreutils' page.
DOCS = ["share/doc/numwerk-tools/" + f
        for f in ("copyright", "changelog.gz", "README.md.gz")]
COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def paragraphs(text):
    """The paragraphs of a Debian control-style file, each a dict; a field's
    continuation lines follow its first line, one a line, without the
    leading blank."""
    result = []
    for block in text.strip().split("\n\n"):
        fields = {}
        for line in block.splitlines():
            if line.startswith(" "):
                fields[name] += "\n" + line[1:]
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        result.append(fields)
    return result


class Tree:
    """Checks the programs of an installed tree under self.root."""

    def check_docs(self, prefix):
        for path in PROGRAMS + MAN_PAGES + DOCS:
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
        for page in MAN_PAGES:
            with gzip.open(os.path.join(prefix, page)) as f, \
                    open(os.path.join(SOURCE, "man",
                                      os.path.basename(page)[:-3]), "rb") as g:
                self.assertEqual(f.read(), g.read(), page)
        with gzip.open(os.path.join(prefix, DOCS[2])) as f, \
                open(os.path.join(SOURCE, "README.md"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertFalse(os.path.exists(os.path.join(prefix, "share/man/man1/test.1.gz")))
        # test is built as cosine-demo and installed under its own name.
        self.assertEqual(os.listdir(os.path.join(prefix, "libexec/numwerk")),
                         ["test"])

    def check_programs_run(self, prefix):
        self.assertEqual(run([os.path.join(prefix, "bin/fpconsts")]),
                         run(program("FPCONSTS")))
        self.assertEqual(run([os.path.join(prefix, "bin/imgshow")]),
                         (b"", b"usage: imgshow file [detach]\n", 255))
        self.assertEqual(run([os.path.join(prefix, "libexec/numwerk/test")],
                             stdin=b"0.5\n"), (HEADING_AND_COS_HALF, b"", 0))


class Install(Tree, unittest.TestCase):
    def test_layout_and_programs(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix,
                            "--strip"], check=True, capture_output=True)
            self.check_docs(prefix)
            self.assertFalse(os.path.exists(os.path.join(prefix, "bin/test")))
            self.check_programs_run(prefix)
            for path in PROGRAMS:
                with self.subTest(path=path):
                    r = subprocess.run(["file", "-b", os.path.join(prefix, path)],
                                       check=True, capture_output=True, text=True)
                    self.assertIn(", stripped", r.stdout)


class ManPages(unittest.TestCase):
    def test_render_without_warnings(self):
        for page in ("fpconsts.1", "imgshow.1"):
            for device in ("-Tutf8", "-Tps"):
                with self.subTest(page=page, device=device):
                    r = subprocess.run(["groff", "-man", "-ww", "-z", device,
                                        os.path.join(SOURCE, "man", page)],
                                       capture_output=True)
                    self.assertEqual((r.returncode, r.stderr), (0, b""))

    def test_one_synopsis(self):
        # What the program says of its use, the page's synopsis and the
        # README's text.
        with open(os.path.join(SOURCE, "man/imgshow.1")) as f:
            page = f.read()
        self.assertIn(".SH SYNOPSIS\n.B imgshow\n.I file\n.RB [ detach ]\n", page)
        self.assertIn(".B usage: imgshow file [detach]\n", page)


class Readme(unittest.TestCase):
    """The README and HACKING.md are read raw: lines near 80 columns."""

    def test_lines_are_short(self):
        for name in ("README.md", "HACKING.md"):
            with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    with self.subTest(name=name, line=number):
                        self.assertLessEqual(len(line.rstrip("\n")), 80, line)


class DebianPackage(Tree, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp.name, "--config",
                        os.path.join(BUILD, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        (cls.deb,) = glob.glob(os.path.join(cls.tmp.name, "*.deb"))
        cls.root = os.path.join(cls.tmp.name, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True,
                              capture_output=True, text=True).stdout.strip()

    def test_control_fields(self):
        depends = self.field("Depends")
        self.assertRegex(depends, r"\blibc6\b")
        self.assertRegex(depends, r"\blibf2c2\b")
        self.assertEqual(self.field("Section"), "math")
        self.assertRegex(self.field("Version"), r"^\d+\.\d+\.\d+$")
        self.assertRegex(self.field("Maintainer"), r"^.+ <.+@.+>$")

    def test_viewers(self):
        self.assertEqual(self.field("Recommends"), "feh")
        self.assertEqual(self.field("Suggests").split(", "),
                         ["eog", "geeqie", "xdg-utils"])

    def test_unpacked_programs_run(self):
        prefix = os.path.join(self.root, "usr")
        self.check_docs(prefix)
        self.check_programs_run(prefix)

    def test_copyright_is_the_licence(self):
        with open(os.path.join(self.root, "usr/share/doc/numwerk-tools/copyright")) as f:
            header, files, licence = paragraphs(f.read())
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            notice, _, *text = f.read().splitlines()
        self.assertEqual(header["Format"], COPYRIGHT_FORMAT)
        self.assertEqual(header["Upstream-Name"], "numwerk-tools")
        self.assertEqual((files["Files"], files["License"]), ("*", "ISC"))
        self.assertEqual("Copyright (c) " + files["Copyright"], notice)
        name, *body = licence["License"].split("\n")
        self.assertEqual(name, "ISC")
        self.assertEqual(["" if l == "." else l for l in body], text)

    def test_lintian_pedantic_finds_no_error_warning_or_hardening_gap(self):
        r = subprocess.run(["lintian", "--pedantic", "-I",
                            "--tag-display-limit", "0", self.deb],
                           capture_output=True, text=True)
        # "E: package: tag [where]"
        found = [l for l in r.stdout.splitlines()
                 if l[:2] in ("E:", "W:") or " hardening-" in l]
        self.assertEqual(found, [], r.stdout)


def copy_checkout(dst):
    """Copies the files that git tracks, as they are in the work tree, into
    dst: a fresh checkout in another folder, with what is not committed yet
    as well."""
    files = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z"], check=True,
                           capture_output=True).stdout.split(b"\0")
    for name in filter(None, files):
        path = os.path.join(dst, os.fsdecode(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, os.fsdecode(name)), path)


def build_package(source, build, env):
    """Configures source in build, builds it and returns its .deb."""
    subprocess.run(["cmake", "-S", source, "-B", build, "-DBUILD_TESTING=OFF",
                    "-DCMAKE_C_COMPILER=" + os.environ["CC"],
                    "-DCMAKE_CXX_COMPILER=" + os.environ["CXX"]],
                   check=True, capture_output=True, env=env)
    subprocess.run(["cmake", "--build", build, "-j", str(os.cpu_count())],
                   check=True, capture_output=True, env=env)
    subprocess.run(["cpack", "-G", "DEB"], cwd=build, check=True,
                   capture_output=True, env=env)
    (deb,) = glob.glob(os.path.join(build, "*.deb"))
    return deb


def differences(deb1, deb2, tmp):
    """The files of the two packages, control files included, whose bytes
    differ or that only one of them has."""
    trees = []
    for i, deb in enumerate((deb1, deb2)):
        root = os.path.join(tmp, "unpacked%d" % i)
        subprocess.run(["dpkg-deb", "-R", deb, root], check=True)
        trees.append({os.path.relpath(os.path.join(d, f), root): os.path.join(d, f)
                      for d, _, files in os.walk(root) for f in files})
    one, two = trees
    return sorted(n for n in one.keys() | two.keys()
                  if n not in one or n not in two
                  or not filecmp.cmp(one[n], two[n], shallow=False))


class ReproduciblePackage(unittest.TestCase):
    def test_two_checkouts_in_other_folders_give_the_same_bytes(self):
        epoch = subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"],
                               check=True, capture_output=True,
                               text=True).stdout.strip()
        env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
        with tempfile.TemporaryDirectory() as tmp:
            # Folders of other names and lengths, the build inside the
            # source once and beside it once.
            one = os.path.join(tmp, "one/numwerk-tools")
            two = os.path.join(tmp, "another-folder/src")
            copy_checkout(one)
            copy_checkout(two)
            deb1 = build_package(one, os.path.join(one, "build"), env)
            deb2 = build_package(two, os.path.join(tmp, "another-folder/b"), env)
            with open(deb1, "rb") as f1, open(deb2, "rb") as f2:
                same = f1.read() == f2.read()
            self.assertTrue(same, differences(deb1, deb2, tmp))


if __name__ == "__main__":
    unittest.main()
