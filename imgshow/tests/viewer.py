# SPDX-License-Identifier: ISC
"""The fake viewer that the imgshow tests run, and what it recorded."""

import os
import subprocess
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
FAKE = os.environ["FAKE_VIEWER"]


def build_fake_viewer():
    """Compiles the fake viewer for this machine, also for a cross build:
    it runs beside the launcher, not inside its emulator."""
    os.makedirs(os.path.dirname(FAKE), exist_ok=True)
    # Renamed into place: the tests run side by side, and one may be
    # running the fake viewer while another builds it.
    tmp = "%s.%d" % (FAKE, os.getpid())
    subprocess.run(os.environ.get("HOST_CC", "cc").split() +
                   ["-O2", "-o", tmp, os.path.join(HERE, "fake_viewer.c")],
                   check=True)
    os.replace(tmp, FAKE)


def recorded(folder):
    """What the fake viewer wrote into folder, a dict of its records by name
    (argv as a list), or {} when it never ran."""
    rec = {}
    for name in os.listdir(folder):
        if not name.startswith("."):  # one being written
            with open(os.path.join(folder, name), "rb") as f:
                rec[name] = f.read()
    if "argv" in rec:
        rec["argv"] = [a.decode() for a in rec["argv"].split(b"\0")[:-1]]
    return rec


def write_picture(folder, name):
    """A file that starts as a PNG picture does; gives its path."""
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
    return path


class Folders:
    """A folder for the fake viewer's records (rec) and one for the pictures
    (dir), with file in it."""

    def __init__(self, root):
        top = tempfile.mkdtemp(dir=root)
        self.rec = os.path.join(top, "record")
        os.mkdir(self.rec)
        self.dir = os.path.join(top, "images")
        os.mkdir(self.dir)
        self.file = self.image("plot.png")

    def image(self, name):
        return write_picture(self.dir, name)

    def viewer(self):
        return recorded(self.rec)


class Pictures(unittest.TestCase):
    """Folders of a test's own (self.folders()), and one pair of them as
    self.rec, self.dir and self.file, made anew by setUp."""

    def setUp(self):
        if not hasattr(self, "tmp"):
            self.tmp = tempfile.TemporaryDirectory()
            self.addCleanup(self.tmp.cleanup)
        f = self.folders()
        self.rec, self.dir, self.file = f.rec, f.dir, f.file

    def folders(self):
        return Folders(self.tmp.name)

    def image(self, name):
        return write_picture(self.dir, name)


def side_by_side(run_one, cases):
    """run_one(case) for each case at once; gives their results in order.
    A viewing waits out seconds that do not add up this way."""
    with ThreadPoolExecutor(max(1, min(16, len(cases)))) as pool:
        return list(pool.map(run_one, cases))


def wait_until(cond, deadline=20.0):
    """Polls cond until it holds or the deadline passes; gives its last value."""
    end = time.monotonic() + deadline
    while not cond() and time.monotonic() < end:
        time.sleep(0.02)
    return cond()
