# SPDX-License-Identifier: ISC
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program, run  # noqa: E402


class X87(unittest.TestCase):
    def test_same_source_as_with_sse(self):
        sse = run(program("FPCONSTS"))
        x87 = run(program("FPCONSTS_X87"))
        self.assertEqual(sse.status, 0)
        self.assertEqual(x87, sse)


if __name__ == "__main__":
    unittest.main()
