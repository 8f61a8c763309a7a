# SPDX-License-Identifier: ISC
"""The fake viewer that the imgshow tests run, and what it recorded."""

import os
import subprocess
import time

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
    """What the fake viewer wrote into folder: a dict with argv (a list),
    at-start, at-end, sid, ppid, fds, signals and handoff-at-close, or {}
    when it never ran."""
    rec = {}
    for name in ("argv", "at-start", "at-end", "sid", "ppid", "fds", "signals",
                 "handoff-at-close"):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                rec[name] = f.read()
        except FileNotFoundError:
            pass
    if "argv" in rec:
        rec["argv"] = [a.decode() for a in rec["argv"].split(b"\0")[:-1]]
    return rec


def wait_until(cond, deadline=20.0):
    """Polls cond until it holds or the deadline passes; gives its last value."""
    end = time.monotonic() + deadline
    while not cond() and time.monotonic() < end:
        time.sleep(0.02)
    return cond()
