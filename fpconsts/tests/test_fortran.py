# SPDX-License-Identifier: ISC
"""Compiles the generated d1mach.f for real and checks what it returns."""

import os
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


@unittest.skipUnless(F2C, "no f2c for this target")
class F2c(Compiled, unittest.TestCase):
    translate = True


if __name__ == "__main__":
    unittest.main()
