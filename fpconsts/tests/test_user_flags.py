# SPDX-License-Identifier: ISC
"""The probe's flags are the probe's own: a user's compiler flags that
would let the compiler fold or fuse its arithmetic (with them it never
ends) do not reach it."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program, run  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
UNSAFE = "-O3 -ffast-math -ffp-contract=fast -fno-rounding-math"


class UserFlags(unittest.TestCase):
    def test_fast_math_in_cxxflags_changes_nothing(self):
        with tempfile.TemporaryDirectory() as build:
            subprocess.run(["cmake", "-S", SOURCE, "-B", build,
                            "-DNUMWERK_COSINE_DEMO=OFF",
                            "-DCMAKE_C_COMPILER=" + os.environ["CC"],
                            "-DCMAKE_CXX_COMPILER=" + os.environ["CXX"],
                            "-DCMAKE_CXX_FLAGS=" + UNSAFE],
                           check=True, capture_output=True)
            subprocess.run(["cmake", "--build", build, "--target", "fpconsts"],
                           check=True, capture_output=True)
            fast = run([os.path.join(build, "bin", "fpconsts")], timeout=30)
            self.assertEqual(fast, run(program("FPCONSTS")))


if __name__ == "__main__":
    unittest.main()
