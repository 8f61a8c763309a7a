# SPDX-License-Identifier: ISC
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program, run, text  # noqa: E402

FPCONSTS = program("FPCONSTS")
HERE = os.path.dirname(os.path.abspath(__file__))


def golden():
    """This machine's d1mach.f: the little-endian one, with the two words
    of each data line swapped where the target stores the high half first,
    and with the target's line ends."""
    with open(os.path.join(HERE, "d1mach-little-endian.f"), "rb") as f:
        src = f.read()
    if os.environ.get("BYTE_ORDER") == "BIG_ENDIAN":
        src = re.sub(rb"/ (\S+) , (\S+) /", rb"/ \2 , \1 /", src)
    return text(src)


class Output(unittest.TestCase):
    CASES = [
        # name, arguments, standard input
        ("no arguments", [], b""),
        ("arguments are ignored", ["-h", "--version", "a b", ""], b""),
        ("standard input is not read", [], b"1\n2\n"),
    ]

    def test_writes_the_source_and_succeeds(self):
        for name, args, stdin in self.CASES:
            with self.subTest(name):
                self.assertEqual(run(FPCONSTS, args, stdin=stdin),
                                 (golden(), b"", 0))

    def test_two_runs_are_byte_identical(self):
        self.assertEqual(run(FPCONSTS).out, run(FPCONSTS).out)


class WriteErrors(unittest.TestCase):
    def test_failed_write_is_reported_and_fails(self):
        for name, stdout in [("disk full", "/dev/full"),
                             ("standard output closed", "closed")]:
            with self.subTest(name):
                r = run(FPCONSTS, stdout=stdout)
                self.assertEqual(r.status, 1)
                self.assertRegex(r.err, rb"^fpconsts: write error: [^\n]+\n$")


if __name__ == "__main__":
    unittest.main()
