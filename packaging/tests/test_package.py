# SPDX-License-Identifier: ISC
"""The installed tree, the man pages and the Debian package."""

import glob
import os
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


class Tree:
    """Checks the programs of an installed tree under self.root."""

    def check_programs_run(self, prefix):
        self.assertEqual(run([os.path.join(prefix, "bin/fpconsts")]),
                         run(program("FPCONSTS")))
        self.assertEqual(run([os.path.join(prefix, "bin/imgshow")]),
                         (b"", b"", 255))
        self.assertEqual(run([os.path.join(prefix, "libexec/numwerk/test")],
                             stdin=b"0.5\n"), (HEADING_AND_COS_HALF, b"", 0))


class Install(Tree, unittest.TestCase):
    def test_layout_and_programs(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                           check=True, capture_output=True)
            for path in PROGRAMS + MAN_PAGES:
                self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
            self.assertFalse(os.path.exists(os.path.join(prefix, "bin/test")))
            self.check_programs_run(prefix)


class ManPages(unittest.TestCase):
    def test_render_without_warnings(self):
        for page in ("fpconsts.1", "imgshow.1"):
            with self.subTest(page):
                r = subprocess.run(["groff", "-man", "-ww", "-z",
                                    os.path.join(SOURCE, "man", page)],
                                   capture_output=True)
                self.assertEqual((r.returncode, r.stderr), (0, b""))


class DebianPackage(Tree, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp.name, "--config",
                        os.path.join(BUILD, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        (cls.deb,) = glob.glob(os.path.join(cls.tmp.name, "*.deb"))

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

    def test_unpacked_programs_run(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            prefix = os.path.join(root, "usr")
            for path in PROGRAMS + MAN_PAGES:
                self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
            self.check_programs_run(prefix)

    def test_lintian_finds_no_errors(self):
        r = subprocess.run(["lintian", "--no-tag-display-limit", self.deb],
                           capture_output=True, text=True)
        errors = [l for l in r.stdout.splitlines() if l.startswith("E:")]
        self.assertEqual(errors, [], r.stdout)


if __name__ == "__main__":
    unittest.main()
