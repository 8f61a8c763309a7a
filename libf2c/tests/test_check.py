# SPDX-License-Identifier: ISC
"""The configure-time check of the target's f2c runtime: a broken one, as
Debian's libf2c2 for i386 is, gives way to one built from source; a
working one is used."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "../..")
# What the build made: the runtime, and the source it made it from.
BUILT = os.environ["LIBF2C"]
CC, AR = os.environ["CC"], os.environ["AR"]


def broken_runtime(dir):
    """The runtime built into dir the way Debian built its libf2c2 for
    i386: without 64-bit file offsets, so that f__cursor and f__hiwater are
    4 bytes in some objects and 8 in others, and with common symbols, the
    default of the compilers of the day, which lets the linker place them
    beside others that the 8-byte writes then overrun."""
    src = os.path.join(dir, "libf2c2")
    shutil.copytree(os.path.join(BUILT, "source/libf2c2"), src)
    for o in glob.glob(os.path.join(src, "*.o")):
        os.remove(o)
    rule = b"%.o: %.c\n\t$(CC) -c -DSkip_f2c_Undefs $(CFLAGS) $<\n"
    subprocess.run(["make", "-s", "-j2", "-f", "makefile.u", "-f", "-", "CC=" + CC,
                    "CFLAGS=-O2 -ansi -fomit-frame-pointer -D_GNU_SOURCE "
                    "-DNON_UNIX_STDIO -fPIC -fcommon"],
                   cwd=src, input=rule, check=True, capture_output=True,
                   env=dict(os.environ, MAKEFLAGS=""))
    subprocess.run([AR, "rcs", "libf2c.a"] + sorted(glob.glob(os.path.join(src, "*.o"))),
                   cwd=src, check=True)
    return src, os.path.join(src, "libf2c.a")


def configure(build, include_dir, library):
    """Configures the project in build for this target with the runtime in
    include_dir and library; gives cmake's output."""
    target = (["-DCMAKE_TOOLCHAIN_FILE=" + os.environ["TOOLCHAIN"]]
              if os.environ.get("TOOLCHAIN") else ["-DCMAKE_C_COMPILER=" + CC])
    if os.environ.get("EMULATOR"):
        target.append("-DCMAKE_CROSSCOMPILING_EMULATOR=" +
                      ";".join(os.environ["EMULATOR"].split()))
    r = subprocess.run(["cmake", "-S", SOURCE, "-B", build] + target +
                       ["-DF2C_INCLUDE_DIR=" + include_dir,
                        "-DF2C_LIBRARY=" + library],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    return r.stdout


class Check(unittest.TestCase):
    def test_a_broken_runtime_gives_way_to_one_from_source(self):
        with tempfile.TemporaryDirectory() as tmp:
            include_dir, library = broken_runtime(tmp)
            out = configure(os.path.join(tmp, "build"), include_dir, library)
            self.assertRegex(out, re.escape("f2c runtime %s works - no" % library))
            self.assertIn("does not work: its f2c program wrote", out)
            self.assertTrue(os.path.exists(os.path.join(tmp, "build/libf2c/Makefile")))

    def test_a_working_runtime_is_used(self):
        with tempfile.TemporaryDirectory() as tmp:
            library = os.path.join(BUILT, "libf2c.a")
            out = configure(tmp, os.path.join(BUILT, "include"), library)
            self.assertIn("f2c runtime %s works - yes" % library, out)
            self.assertFalse(os.path.exists(os.path.join(tmp, "libf2c")))


if __name__ == "__main__":
    unittest.main()
