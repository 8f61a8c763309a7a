# SPDX-License-Identifier: ISC
"""The probe's flags are the probe's own, and the check of its constants
folds under no flag: fpconsts built with a user's compiler flags (as
Debian's packaging builds, CMAKE_BUILD_TYPE=None and CXXFLAGS from the
environment) writes what the plain build writes and refuses where it
refuses, with the same line.  With flags that let the compiler fold or fuse
the probe's arithmetic it never ends; with a check compiled under
-ffast-math an infinite xmax passes."""

import concurrent.futures
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import run  # noqa: E402
from test_cli import golden  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
UNSAFE = "-O3 -ffast-math -ffp-contract=fast -fno-rounding-math"
TRAPS_LIB = os.environ.get("TRAPS_LIB")      # unset: no preloading here
X86_64 = platform.machine() in ("x86_64", "AMD64")
CONFIGURED = (os.environ["CC"], os.environ["CXX"])
GNU = ("gcc", "g++")
CLANG = ("clang", "clang++")

GOLDEN = (golden(), b"", 0)
DIGITS = (b"", b"fpconsts: the arithmetic carries 24 binary digits, not 53 "
          b"(x87 precision control at 24 bits); no d1mach.f written\n", 1)

# -mpc32 sets the x87's precision control to 24 bits at the start, which
# only the x87 build feels.
PC24 = "0x300 0"

BUILDS = [
    # name, compilers, CMAKE_BUILD_TYPE (None: the project's default),
    # CXXFLAGS, the plain program it matches, the x87 word that one must be
    # started with to match, the output with no environment preloaded
    ("unsafe flags", CONFIGURED, None, UNSAFE, "FPCONSTS", None, GOLDEN),
    ("Debian's, GCC", GNU, "None", "-O2 -ffast-math", "FPCONSTS", None, GOLDEN),
    ("Debian's, Clang", CLANG, "None", "-O2 -ffast-math", "FPCONSTS", None, GOLDEN),
    ("fast fp model, Clang", CLANG, "None", "-O2 -ffp-model=fast", "FPCONSTS", None,
     GOLDEN),
    ("LTO, GCC", GNU, "None", "-O2 -flto=auto -ffast-math", "FPCONSTS", None, GOLDEN),
    ("LTO, Clang", CLANG, "None", "-O2 -flto -ffast-math", "FPCONSTS", None, GOLDEN),
    ("-mpc32", GNU, "None", "-O2 -mpc32", "FPCONSTS", PC24, GOLDEN),
    ("x87", GNU, "None", "-O2 -ffast-math -mfpmath=387", "FPCONSTS_X87", None, GOLDEN),
    ("x87, -mpc32", GNU, "None", "-O2 -mfpmath=387 -mpc32", "FPCONSTS_X87", PC24,
     DIGITS),
]

# What a preloaded library sets before main (tests/traps.c): x86's control
# registers as "CLEAR SET", or traps through feenableexcept.
ENVIRONMENTS = [
    ("rounding upward", {"FPCONSTS_MXCSR": "0x6000 0x4000",
                         "FPCONSTS_X87CW": "0xC00 0x800"}),
    ("rounding downward", {"FPCONSTS_MXCSR": "0x6000 0x2000",
                           "FPCONSTS_X87CW": "0xC00 0x400"}),
    ("rounding upward in MXCSR alone", {"FPCONSTS_MXCSR": "0x6000 0x4000"}),
    ("traps through fenv.h", {"FPCONSTS_TRAPS": "underflow"}),
    ("a denormal trap in MXCSR", {"FPCONSTS_MXCSR": "0x100 0"}),
    ("x87 precision 24 bits", {"FPCONSTS_X87CW": PC24}),
]


def with_x87_word(env, word):
    """env with the x87 word's bits of word cleared and set as well."""
    if word is None:
        return env
    clear, set_ = (int(w, 0) for w in word.split())
    if "FPCONSTS_X87CW" in env:
        c, s = (int(w, 0) for w in env["FPCONSTS_X87CW"].split())
        clear, set_ = clear | c, (set_ & ~c) | s
    return dict(env, FPCONSTS_X87CW="%#x %#x" % (clear, set_))


def run_in(program, env):
    if not env:
        return run(program, timeout=30)
    return run(program, timeout=30, env=dict(
        env, LD_PRELOAD=TRAPS_LIB,
        # AddressSanitizer wants its runtime first among the libraries.
        ASAN_OPTIONS="verify_asan_link_order=0"))


def why_not(compilers, flags, plain):
    """Why a build cannot be made or compared here, or None."""
    for c in compilers:
        if shutil.which(c) is None:
            return c + " is not installed"
    if ("-mpc32" in flags or "-mfpmath=387" in flags) and not X86_64:
        return "x87 flags need x86-64"
    if plain not in os.environ:
        return "no plain " + plain + " to compare with in this configuration"
    return None


def build(top, name, compilers, build_type, flags):
    """Configures and builds fpconsts in top/name, as a packager would:
    CFLAGS and CXXFLAGS from the environment."""
    tree = os.path.join(top, name.replace(" ", "_").replace(",", ""))
    args = ["cmake", "-S", SOURCE, "-B", tree, "-DNUMWERK_COSINE_DEMO=OFF",
            "-DCMAKE_C_COMPILER=" + compilers[0],
            "-DCMAKE_CXX_COMPILER=" + compilers[1]]
    if build_type is not None:
        args.append("-DCMAKE_BUILD_TYPE=" + build_type)
    env = dict(os.environ, CFLAGS=flags, CXXFLAGS=flags)
    subprocess.run(args, check=True, capture_output=True, env=env)
    subprocess.run(["cmake", "--build", tree, "--target", "fpconsts"],
                   check=True, capture_output=True)
    return os.path.join(tree, "bin", "fpconsts")


class UserFlags(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.TemporaryDirectory()
        cls.programs = {}
        with concurrent.futures.ThreadPoolExecutor() as pool:
            for name, compilers, build_type, flags, plain, _, _ in BUILDS:
                if why_not(compilers, flags, plain) is None:
                    cls.programs[name] = pool.submit(
                        build, cls.top.name, name, compilers, build_type, flags)

    @classmethod
    def tearDownClass(cls):
        cls.top.cleanup()

    def test_same_output_and_refusals_as_the_plain_build(self):
        for name, compilers, _, flags, plain, word, alone in BUILDS:
            with self.subTest(name):
                why = why_not(compilers, flags, plain)
                if why is not None:
                    self.skipTest(why)
                program = [self.programs[name].result()]
                self.assertEqual(run_in(program, {}), alone)
                if TRAPS_LIB is None:
                    continue
                for env_name, env in ENVIRONMENTS:
                    with self.subTest(name + ", " + env_name):
                        self.assertEqual(
                            run_in(program, env),
                            run_in([os.environ[plain]], with_x87_word(env, word)))


if __name__ == "__main__":
    unittest.main()
