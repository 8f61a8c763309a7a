# SPDX-License-Identifier: ISC
"""Stands in for a program outside imgshow's tree that holds the picture:
an image viewer already running, or a file manager, which watches the
picture's folder (or the file) with inotify from its start, opens the file
at a moment of its own and closes it at another, and lets go of its watch
when it ends.

Usage: holder.py RECORD WATCH OPEN CLOSE END FILE
WATCH is folder, file or none; OPEN, CLOSE and END are seconds from its
being ready (OPEN -1: it never opens the file; CLOSE no later than OPEN: it
closes it as soon as it has read it).  HOLDER_MORE_WATCHES=N in its
environment: N more watches in the same instance, of files beside the
file's folder.  Into the folder RECORD it writes ready once it watches,
opened once it has read the file, and at-close and at-end, "1" or "0"
for whether the file was there just before it closed it and just before
it let go of its watch.
"""

import ctypes
import os
import sys
import time

IN_MODIFY, IN_CREATE, IN_DELETE = 0x2, 0x100, 0x200


def record(folder, name, data):
    tmp = os.path.join(folder, "." + name)
    with open(tmp, "w") as f:
        f.write(data)
    os.replace(tmp, os.path.join(folder, name))


def main():
    rec, watch, opens, closes, ends, file = sys.argv[1:]
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init1(0)
    if watch != "none":
        target = os.path.dirname(os.path.abspath(file)) if watch == "folder" else file
        if fd < 0 or libc.inotify_add_watch(fd, target.encode(),
                                            IN_MODIFY | IN_CREATE | IN_DELETE) < 0:
            sys.exit("holder: cannot watch %s" % target)
    # As an editor's or a sync client's instance: many more watches beside.
    more = int(os.environ.get("HOLDER_MORE_WATCHES", "0"))
    if more:
        others = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(file))),
                              "holder-watched")
        os.makedirs(others, exist_ok=True)
        for i in range(more):
            other = os.path.join(others, str(i))
            open(other, "a").close()
            if libc.inotify_add_watch(fd, other.encode(), IN_MODIFY) < 0:
                sys.exit("holder: cannot watch %s" % other)
    record(rec, "ready", "1")
    start = time.monotonic()

    def until(t):
        time.sleep(max(0.0, start + float(t) - time.monotonic()))

    held = None
    if float(opens) >= 0:
        until(opens)
        try:
            held = open(file, "rb")
            held.read()
            if float(closes) <= float(opens):
                # Closed at once: a take too short for a look to see, as
                # a loaded machine lets one pass.
                there = os.path.exists(file)
                held.close()
                held = None
                record(rec, "at-close", "1" if there else "0")
            record(rec, "opened", "1")
        except FileNotFoundError:
            pass
        until(closes)
        if held:
            record(rec, "at-close", "1" if os.path.exists(file) else "0")
            held.close()
    until(ends)
    record(rec, "at-end", "1" if os.path.exists(file) else "0")


main()
