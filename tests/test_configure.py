# SPDX-License-Identifier: ISC
"""Configuring without the f2c runtime."""

import os
import subprocess
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# Hides every installed library and header from CMake's search.
NOTHING_INSTALLED = "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/usr/local;/"


def configure(*args):
    with tempfile.TemporaryDirectory() as build:
        return subprocess.run(["cmake", "-S", SOURCE, "-B", build,
                               NOTHING_INSTALLED] + list(args),
                              capture_output=True, text=True)


class F2cRuntime(unittest.TestCase):
    def test_missing_runtime_stops_and_names_the_package(self):
        r = configure()
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("libf2c2-dev", r.stderr)

    def test_not_needed_without_the_cosine_demo(self):
        r = configure("-DNUMWERK_COSINE_DEMO=OFF")
        self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    unittest.main()
