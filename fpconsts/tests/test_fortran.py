# SPDX-License-Identifier: ISC
"""Compiles the generated d1mach.f for real and checks what it returns."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import EXE, emulator, program, run, text  # noqa: E402

FPCONSTS = program("FPCONSTS")
HERE = os.path.dirname(os.path.abspath(__file__))
FC = os.environ.get("FC", "gfortran").split()
F2C = os.environ.get("F2C")          # unset: no f2c for this target
CC = os.environ.get("CC", "cc").split()

OUT_OF_BOUNDS = text(b" d1mach - i out of bounds%10d\nxstopx( )\n")

# What values.f prints with IEEE doubles, d1mach(1) to d1mach(5).
IEEE = text(b""" 1 2.2250738585072014E-0308
 2 1.7976931348623157E+0308
 3 1.1102230246251565E-0016
 4 2.2204460492503131E-0016
 5 3.0102999566398120E-0001
""")
# A DOUBLE PRECISION wider than 8 bytes holds the two words in its first 8
# and zeros after: d1mach(1) prints as a number near 1E-4950, as
# fpconsts(1) says.
TINY = re.compile(rb" 1 \d\.\d{16}E-49\d\d\r?\n")
OVERLAPPING = b"Overlapping unequal initializers in EQUIVALENCE"

FLAG_CASES = [
    # gfortran's flags, the REAL kind they need, what values.f shows
    ("-fdefault-real-8 -fdefault-double-8", None, IEEE),
    ("-fdefault-real-8", 16, TINY),
    ("-freal-8-real-10", 10, TINY),
    ("-freal-8-real-16", 16, TINY),
    ("-fdefault-integer-8", None, OVERLAPPING),
]


def build(tmp, translate):
    """Writes d1mach.f into tmp with fpconsts and links it into a driver."""
    src = os.path.join(tmp, "d1mach.f")
    r = run(FPCONSTS, stdout=src)
    assert r.status == 0, r
    exe = os.path.join(tmp, "driver" + EXE)
    if translate:
        subprocess.run([F2C, "-d", tmp, src], check=True, capture_output=True)
        subprocess.run(CC + ["-o", exe, os.path.join(tmp, "d1mach.c"),
                             os.path.join(HERE, "driver_f2c.c"),
                             "-lf2c", "-lm"], check=True)
    else:
        subprocess.run(FC + ["-o", exe, src, os.path.join(HERE, "driver.f90"),
                             os.path.join(HERE, "xstopx.f90")], check=True)
    return emulator() + [exe]


class Compiled:
    translate = False

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.driver = build(cls.tmp.name, cls.translate)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def call(self, i):
        if self.translate:
            return run(self.driver, [str(i)])
        return run(self.driver, stdin=b"%d\n" % i)

    def test_constants_are_bit_identical_to_the_machine_s(self):
        for i in range(1, 6):
            with self.subTest(i=i):
                r = self.call(i)
                self.assertEqual(r.status, 0, r)
                got, want = r.out.split()
                self.assertEqual(got, want)

    def test_index_out_of_bounds_writes_a_record_and_stops(self):
        for i in (0, 6, -1):
            with self.subTest(i=i):
                r = self.call(i)
                self.assertEqual((r.out, r.status), (OUT_OF_BOUNDS % i, 3))


class Gfortran(Compiled, unittest.TestCase):
    pass


def has_real_kind(tmp, kind):
    src = os.path.join(tmp, "kind%d.f90" % kind)
    with open(src, "w") as f:
        f.write("real(kind=%d) x\nx = 1\nprint *, x\nend\n" % kind)
    r = subprocess.run(FC + ["-c", "-o", os.devnull, src], capture_output=True)
    return r.returncode == 0


def real16_is_double_double(tmp):
    """Whether REAL(KIND=16) is a pair of doubles (IBM's, on PowerPC),
    whose first double the two words then fill exactly."""
    src = os.path.join(tmp, "digits.f90")
    exe = os.path.join(tmp, "digits" + EXE)
    with open(src, "w") as f:
        f.write("print '(i0)', digits(1.0_16)\nend\n")
    subprocess.run(FC + ["-o", exe, src], check=True, capture_output=True)
    return run(emulator() + [exe]).out.strip() == b"106"


class CompilerFlags(unittest.TestCase):
    """What fpconsts(1) says of the flags that change the sizes of INTEGER
    and DOUBLE PRECISION, with the values a user prints to see it."""

    def test_flags_that_keep_and_that_break_the_source(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "d1mach.f")
            self.assertEqual(run(FPCONSTS, stdout=src).status, 0)
            for flags, kind, want in FLAG_CASES:
                with self.subTest(flags):
                    if kind is not None and not has_real_kind(tmp, kind):
                        self.skipTest("no REAL(KIND=%d) on this target" % kind)
                    if kind == 16 and real16_is_double_double(tmp):
                        want = IEEE
                    exe = os.path.join(tmp, "values" + EXE)
                    c = subprocess.run(FC + flags.split() + [
                        "-o", exe, os.path.join(HERE, "values.f"), src],
                        capture_output=True)
                    if want == OVERLAPPING:
                        self.assertNotEqual(c.returncode, 0)
                        self.assertIn(OVERLAPPING, c.stderr)
                        continue
                    self.assertEqual(c.returncode, 0, c.stderr)
                    r = run(emulator() + [exe])
                    if want == IEEE:
                        self.assertEqual((r.status, r.out), (0, IEEE), r)
                    elif r.status != 0 and emulator():
                        # qemu-m68k dies formatting the 12-byte extended
                        # value that the words make there: wrong all the same.
                        self.assertNotIn(IEEE.splitlines(True)[0], r.out, r)
                    else:
                        self.assertEqual(r.status, 0, r)
                        self.assertRegex(r.out.splitlines(True)[0], want)


@unittest.skipUnless(F2C, "no f2c for this target")
class F2c(Compiled, unittest.TestCase):
    translate = True

    def test_16_bit_integers_cut_the_words(self):
        """f2c -I2, as fpconsts(1) says: the words are cut to 16 bits and
        d1mach(1) is 0."""
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "d1mach.f")
            self.assertEqual(run(FPCONSTS, stdout=src).status, 0)
            subprocess.run([F2C, "-I2", "-d", tmp, src], check=True,
                           capture_output=True)
            exe = os.path.join(tmp, "driver" + EXE)
            subprocess.run(CC + ["-w", "-o", exe, os.path.join(tmp, "d1mach.c"),
                                 os.path.join(HERE, "driver_f2c.c"),
                                 "-lf2c", "-lm"], check=True)
            got = run([exe], ["1"]).out.split()[0]
            self.assertEqual(got, b"0000000000000000")


if __name__ == "__main__":
    unittest.main()
