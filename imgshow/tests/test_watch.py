# SPDX-License-Identifier: ISC
"""imgshow deletes the file only when it was read while the viewer ran, the
viewer then ended well or by the interrupt key, and nobody opened it in the
moment after a quick viewer's end (5 s, of which the caller waits 0.5 s);
a file handed on to a program outside its tree, one the viewer failed on
and one that was changed are kept.  Without a watch the viewer's end alone
decides."""

import os
import shutil
import subprocess
import sys
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
import test_cli  # noqa: E402
from cli import emulator  # noqa: E402
from viewer import FAKE, build_fake_viewer, recorded, side_by_side, wait_until  # noqa: E402

V = test_cli.V
NO_WATCH = os.environ.get("NO_WATCH")  # a preloaded library: no inotify
WATCH = test_cli.WATCH  # whether the build has a watch
PINNED = os.environ.get("PINNED") == "1"  # the file held by a descriptor

UNREAD = "imgshow: %(viewer)s ended without reading %(file)s, which another " \
         "program may be showing; kept\n"
HANDED_ON = "imgshow: %(viewer)s ended and another program opened %(file)s, " \
            "which it may be showing; kept\n"
# A viewer that showed the picture, then failed: its display gone, or
# killed once the user had seen it.
SHOWN_THEN_FAILED = "imgshow: %(viewer)s ended with status 1 after showing %(file)s, " \
                    "which is deleted\n"
# Without a descriptor a file changed in place cannot be told from a new
# one in its place: kept all the same, but unmentioned.
CHANGED = "imgshow: %(file)s was changed while it was shown; kept\n" if PINNED else ""


def setUpModule():
    build_fake_viewer()


class Watch(test_cli.Launcher):
    CASES = [
        # name, what the viewer does, its seconds, the status, then the
        # line with a watch and without one (None: deleted; "": kept
        # silently by the part spent apart from the caller)
        ("reads at once and ends", "read", 0, 0, None, None),
        ("reads and shows for 300 ms", "read", 0.3, 0, None, None),
        ("reads and shows for 1.5 s", "read", 1.5, 0, None, None),
        ("hands it on, opened 50 ms after its end", "handoff", 0.05, 0, UNREAD, None),
        ("hands it on, opened 1.5 s after its end", "handoff", 1.5, 0, UNREAD, None),
        ("reads it to learn its type, hands it on, opened 30 ms after its end",
         "sniff-handoff", 0.03, 0, HANDED_ON, None),
        ("reads it to learn its type, hands it to a program slow to start, "
         "opened 2.5 s after its end", "sniff-handoff", 2.5, 0, "", None),
        ("ends well without reading", "noread", 0, 0, UNREAD, None),
        ("fails without reading", "fail", 0, 3,
         "imgshow: %(viewer)s ended with status 3 before anyone read %(file)s; kept\n",
         "imgshow: %(viewer)s ended with status 3; %(file)s kept\n"),
        ("reads, then fails as on a picture it cannot load", "readfail", 0.05, 1,
         "imgshow: %(viewer)s ended with status 1 after reading %(file)s; kept\n",
         "imgshow: %(viewer)s ended with status 1; %(file)s kept\n"),
        ("reads, shows for 1.5 s, then fails, as when its display goes", "readfail", 1.5, 1,
         SHOWN_THEN_FAILED, "imgshow: %(viewer)s ended with status 1; %(file)s kept\n"),
        ("reads and dies at once of SIGTERM", "term", 0, 128 + 15,
         "imgshow: %(viewer)s ended on signal 15 (Terminated) after reading %(file)s; kept\n",
         "imgshow: %(viewer)s ended on signal 15 (Terminated); %(file)s kept\n"),
        ("saves an edit into it", "write", 0, 0, CHANGED, CHANGED),
    ]

    def run_case(self, form, case, env):
        """Runs one case in folders of its own; gives them, the result and
        how long the caller was held."""
        _, mode, secs, _, _, _ = case
        f = self.folders()
        start = time.monotonic()
        r = self.imgshow([f.file] + form, dict(env or {}, **{V: FAKE, "FAKE_VIEWER_MODE": mode}),
                         seconds=secs, rec=f.rec)
        return f, r, time.monotonic() - start

    # What imgshow says at the start, in either form.
    FIRST = ""

    def check(self, f, form, case, line, r, took):
        _, mode, secs, status, _, _ = case
        # The second instance of the detaching form says nothing once its
        # viewer has started, and its first instance ends with 0 then.
        err = line % {"file": f.file, "viewer": FAKE} if line and not form else ""
        err = self.FIRST % {"file": f.file} + err
        self.assertEqual(r, (b"", err.encode(), 0 if form else status))
        if form:
            self.second_instance_done(f.rec)
        elif mode in ("read", "sniff-handoff", "readfail"):
            # The caller waits for the viewer and half a second at most.
            self.assertLess(took, secs + (1.5 if mode == "read" else 1.0))
        else:
            # Nobody is waited for but the viewer, which ends at once.
            self.assertLess(took, 1.0)
        if line is not None and "handoff" in mode:
            self.assertTrue(wait_until(lambda: "handoff-at-close" in f.viewer()))
            self.assertEqual(f.viewer()["handoff-at-close"], b"1")
        if line is None or line == SHOWN_THEN_FAILED:
            self.assertTrue(wait_until(lambda: not os.path.exists(f.file)))
        else:
            self.assertTrue(os.path.exists(f.file))

    def cases(self, form, watched, env=None):
        results = side_by_side(lambda case: self.run_case(form, case, env), self.CASES)
        for case, (f, r, took) in zip(self.CASES, results):
            with self.subTest(case[0]):
                self.check(f, form, case, case[4] if watched else case[5], r, took)

    def test_showing_form(self):
        self.cases([], WATCH)

    def test_detaching_form_does_the_same_silently(self):
        self.cases(["x"], WATCH)


@unittest.skipIf(emulator() or not NO_WATCH, "a library cannot be preloaded here")
@unittest.skipIf(not WATCH, "no watch to take away: Watch runs this table without one")
class NoWatch(Watch):
    """Where no watch can be made, as with the per-user limit of inotify
    instances reached: said at the start, while the caller is there."""
    ENV = {"LD_PRELOAD": NO_WATCH,
           # the shim comes before the sanitizers' runtime
           "ASAN_OPTIONS": "verify_asan_link_order=0"}
    FIRST = "imgshow: cannot watch %(file)s: Too many open files; it goes when the viewer ends\n"

    def test_showing_form(self):
        self.cases([], False, self.ENV)

    def test_detaching_form_does_the_same_silently(self):
        self.cases(["x"], False, self.ENV)


class QuickReaders(test_cli.Launcher):
    """A viewer that reads the file and ends at once, as a terminal viewer
    does, many times: its read is counted whatever the timing."""
    RUNS = 40

    def run_many(self, form, env, expected, folders=None):
        """Runs imgshow on RUNS files side by side, in folders (by default
        the test's own); expected(file) is what each run must give.  Gives
        the files."""
        image = folders.image if folders else self.image
        files = [image("p%d.png" % i) for i in range(self.RUNS)]

        def one(file):
            # The fake viewers' records, one folder each.
            rec = file + ".record"
            os.mkdir(rec)
            return self.imgshow([file] + form, dict(env, FAKE_VIEWER_RECORD=rec), seconds=0)

        with ThreadPoolExecutor(8) as pool:
            results = list(pool.map(one, files))
        self.assertEqual(results, [expected(f) for f in files])
        return files

    def test_cat_is_a_viewer(self):
        def one(form):
            f = self.folders()
            out = b"" if form[1] else b"\x89PNG\r\n\x1a\n"
            files = self.run_many(form[1], {V: "cat"}, lambda _: (out, b"", 0), f)
            return files, wait_until(lambda: not any(map(os.path.exists, files)))

        for (form, _), (files, deleted) in zip(test_cli.FORMS,
                                               side_by_side(one, test_cli.FORMS)):
            with self.subTest(form=form):
                self.assertTrue(deleted)

    def test_one_that_dies_at_once_had_read_it(self):
        how = " after reading %s; kept" if WATCH else "; %s kept"
        line = "imgshow: %s ended on signal 15 (Terminated)" % FAKE + how
        files = self.run_many([], {V: FAKE, "FAKE_VIEWER_MODE": "term"},
                              lambda f: (b"", (line % f + "\n").encode(), 128 + 15))
        self.assertTrue(all(map(os.path.exists, files)))


# The name of a launcher, which hands the file to another program.
LAUNCHER = "xdg-open"
HOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "holder.py")
# Who else holds the file is seen where the build looks at /proc.
HOLDERS = os.environ.get("HOLDERS", "none") != "none" and not emulator()

# A viewer that shows the picture 2 s and reads it again at its end, as
# one that reloads it on a change in its folder does.
REREADS = """#!/bin/sh
cat "$1" >/dev/null; sleep 2; cat "$1" >/dev/null
"""


@unittest.skipIf(not HOLDERS, "who else holds the file is not seen here")
class Holders(test_cli.Launcher):
    """A program outside imgshow's tree that holds the picture: the one it
    was handed to (it took the file, and watches it or its folder, or runs
    the viewer's program) is followed while it watches the file or its
    folder, or else as long as it runs, and the file goes once it lets go;
    one that has the file open is waited for before any deletion; one that
    watched the folder already and took nothing holds nothing back."""
    CASES = [
        # name, the viewer's mode and seconds, the holder's watch, when it
        # opens the file, closes it and ends, whether it runs the viewer's
        # program (LAUNCHER: the viewer runs as one); the line ("": none,
        # deleted; None: none, kept, said in the system log); whether the
        # file is still there when the holder ends
        ("handed to one that watches the folder", "noread", 0, "folder", 0.2, 0.4, 3.0, False,
         "", True),
        ("handed to one that watches the file", "noread", 0, "file", 0.2, 0.4, 3.0, False, "",
         True),
        ("handed to one that reads it and watches nothing", "noread", 0, "none", 0.2, 0.4,
         3.0, False, UNREAD, True),
        # As a second start of geeqie or firefox hands the file to the
        # instance running, which shows it from memory.
        ("handed to the viewer's program running, which watches nothing", "noread", 0, "none",
         0.2, 0.4, 3.0, True, "", True),
        ("taken by the viewer's program running, open as the viewer ends", "noread", 0.6,
         "none", 0.2, 1.0, 3.0, True, "", True),
        ("a quick reader's, opened then by one that watches the folder", "read", 0,
         "folder", 0.3, 0.5, 3.0, False, "", True),
        ("opened before the viewer by one that holds it open", "read", test_cli.LONG,
         "none", 0, 3.0, 3.5, False, "", True),
        ("a folder watched by one that never opens it, after a viewer that showed it",
         "read", test_cli.LONG, "folder", -1, -1, 4.0, False, "", False),
        # An editor's recursive watch, a file manager's window, an indexer.
        ("a quick reader's, with a bystander watching the folder", "read", 0, "folder", -1, -1,
         8.0, False, "", False),
        # The moment after its end, for an open by one of them that is slow
        # to come, is spent apart: kept, said in the system log.
        ("handed to nobody, with a bystander watching the folder", "noread", 0, "folder", -1,
         -1, 7.0, False, None, True),
        # eog running on the folder, to which the bus hands the picture,
        # and whose open a loaded machine lets pass unseen: after the
        # viewer's end, or while a launcher runs, which reads nothing.
        ("handed to a watcher of the folder, its open too short to see", "noread", 0, "folder",
         0.2, 0.2, 3.0, False, "", True),
        ("handed on by a launcher to a watcher of the folder, its open too short to see",
         "noread", 0.6, "folder", 0.2, 0.2, 7.0, LAUNCHER, "", True),
    ]

    def start_holder(self, f, watch, opens, closes, ends, user=(), python=sys.executable,
                     named=None, env=None):
        rec = os.path.join(os.path.dirname(f.rec), "holder")
        os.mkdir(rec)
        os.chmod(rec, 0o777)
        cmd = [python, HOLDER]
        if user:
            # Where that user may read it: the checkout may be in a
            # folder of ours alone.
            cmd = [python, shutil.copy(HOLDER, os.path.dirname(f.rec))]
        elif named:
            # Run by its own name, which the system gives the process.
            cmd = [os.path.join(os.path.dirname(f.rec), named)]
            # Written by a process of its own, as OnlyTheFileGiven.copy
            # copies: a descriptor of ours open for writing would go into
            # the forks of the cases beside this one (ETXTBSY at the exec).
            with open(HOLDER, "rb") as src:
                script = b"#!%s\n%s" % (os.fsencode(python), src.read())
            subprocess.run(["sh", "-c", 'cat >"$0" && chmod 755 "$0"', cmd[0]], input=script,
                           check=True)
        p = subprocess.Popen(list(user) + cmd + [rec, watch, str(opens), str(closes), str(ends),
                                                 f.file], env=env)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        # One that opens the file at once has it open before imgshow starts.
        self.assertTrue(wait_until(lambda: ("opened" if opens == 0 else "ready") in
                                   recorded(rec)))
        return p, rec

    def run_case(self, case):
        _, mode, secs, watch, opens, closes, ends, as_viewer, _, _ = case
        f = self.folders()
        viewer, named = FAKE, None
        if as_viewer:
            # A name of this case's own, which the system gives the viewer
            # run through a link and the holder run as a script: the other
            # cases' viewers, run side by side, are not this one's.
            name = LAUNCHER if as_viewer == LAUNCHER else \
                "pv-%s" % os.path.basename(os.path.dirname(f.rec))[-8:]
            viewer = os.path.join(os.path.dirname(f.rec), "bin", name)
            os.makedirs(os.path.dirname(viewer))
            os.symlink(FAKE, viewer)
            named = name if as_viewer is True else None
        # A display, named only, which imgshow and the holder share: a
        # program that takes over another's start shows a window there.
        display = ":%d" % (1000 + os.getpid() % 9000)
        holder, rec = self.start_holder(f, watch, opens, closes, ends, named=named,
                                        env=dict(os.environ, DISPLAY=display))
        start = time.monotonic()
        r = self.imgshow([f.file], {V: viewer, "FAKE_VIEWER_MODE": mode, "DISPLAY": display},
                         seconds=secs, rec=f.rec)
        took = time.monotonic() - start
        holder.wait(timeout=20)
        return f, r, took, recorded(rec), wait_until(lambda: not os.path.exists(f.file), 5)

    def test_followed_while_held(self):
        results = side_by_side(self.run_case, self.CASES)
        for case, (f, r, took, held, gone) in zip(self.CASES, results):
            name, mode, secs, _, _, _, _, _, line, there = case
            with self.subTest(name):
                # No line names a linked viewer; None: kept, said apart.
                err = (line or "") % {"viewer": FAKE, "file": f.file}
                self.assertEqual(r, (b"", err.encode(), 0))
                # The caller is held no longer than the viewer and the
                # half second after it that tells a hand-off.
                self.assertLess(took, secs + 1.5)
                self.assertEqual(held["at-end"], b"1" if there else b"0")
                self.assertEqual(held.get("at-close", b"1"), b"1")
                self.assertEqual(gone, line == "", "kept" if line != "" else "left behind")

    def test_a_viewer_that_showed_it_and_read_it_again_at_its_end(self):
        """Not a quick viewer: its file goes at its end, and a program that
        reloads the folder's pictures just after is no hand-off."""
        viewer = test_cli.write_script(os.path.join(self.tmp.name, "rereads"), REREADS)
        # A bystander opens the file in the moment after the viewer's end.
        _, rec = self.start_holder(self, "none", 3.0, 3.1, 3.2)
        r = self.imgshow([self.file], {V: viewer})
        self.assertEqual(r, (b"", b"", 0))
        self.assertFalse(os.path.exists(self.file))
        self.assertTrue(wait_until(lambda: "at-end" in recorded(rec)))
        self.assertNotIn("opened", recorded(rec))

    def test_the_wait_apart_holds_no_inotify_instance(self):
        f = self.folders()
        holder, rec = self.start_holder(f, "folder", 0.2, 0.3, 6.0)
        r = self.imgshow([f.file], {V: FAKE, "FAKE_VIEWER_MODE": "noread"}, seconds=0,
                         rec=f.rec)
        self.assertEqual(r, (b"", b"", 0))
        waiting = instances_of(os.environ["IMGSHOW"], f.file)
        self.assertEqual(len(waiting), 1, "no process apart waits")
        self.assertEqual(inotify_fds(waiting[0]), [])
        self.assertTrue(os.path.exists(f.file))
        holder.wait(timeout=20)
        self.assertTrue(wait_until(lambda: not os.path.exists(f.file), 5))

    def test_a_receiver_among_thousands_of_watches_is_followed(self):
        """One whose instance costs to read is followed as any other, and
        an editor's costly instance beside it, over another tree, changes
        nothing."""
        f = self.folders()
        many = dict(os.environ, HOLDER_MORE_WATCHES="3000")
        # An editor's instance beside it, over another tree.
        self.start_holder(self.folders(), "none", -1, -1, 6.0, env=many)
        holder, rec = self.start_holder(f, "folder", 0.2, 0.4, 3.0, env=many)
        r = self.imgshow([f.file], {V: FAKE, "FAKE_VIEWER_MODE": "noread"}, seconds=0,
                         rec=f.rec)
        self.assertEqual(r, (b"", b"", 0))
        holder.wait(timeout=20)
        self.assertEqual(recorded(rec)["at-end"], b"1")
        self.assertTrue(wait_until(lambda: not os.path.exists(f.file), 5))

    @unittest.skipIf(os.geteuid() != 0 or not os.path.exists("/usr/bin/python3"),
                     "needs another user's process, and a Python that user may run")
    def test_another_user_s_process_is_no_holder(self):
        """Its descriptors cannot be read: nothing would tell when it lets go."""
        for folder in (self.tmp.name, os.path.dirname(self.rec)):
            os.chmod(folder, 0o755)
        holder, rec = self.start_holder(self, "folder", 0.2, 0.4, 3.0,
                                        user=test_cli.as_plain_user(),
                                        python="/usr/bin/python3")
        r = self.imgshow([self.file], {V: FAKE, "FAKE_VIEWER_MODE": "noread"}, seconds=0)
        line = UNREAD % {"viewer": FAKE, "file": self.file}
        self.assertEqual(r, (b"", line.encode(), 0))
        self.assertTrue(os.path.exists(self.file))


def instances_of(program, file):
    """The pids of the processes that run program on file."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
            if os.readlink("/proc/%s/exe" % pid) == os.path.realpath(program) and \
                    os.fsencode(file) in args:
                pids.append(int(pid))
        except OSError:
            pass
    return pids


def inotify_fds(pid):
    fds = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == "anon_inode:inotify":
                fds.append(fd)
        except OSError:
            pass
    return fds


@unittest.skipIf(emulator() or not os.environ.get("WATCH_FAILS"),
                 "a library cannot be preloaded here")
class WatchFails(test_cli.Launcher):
    """A watch that fails once the viewer runs says so; then the viewer's
    end alone decides, as without a watch."""
    CASES = [
        # what the viewer does, its status, whether the file is kept, and
        # the line after the watch's
        ("read", 0, False, ""),
        ("fail", 3, True, "imgshow: %(viewer)s ended with status 3; %(file)s kept\n"),
    ]

    def test_says_so_and_goes_by_the_viewer_s_end(self):
        for mode, status, kept, line in self.CASES:
            with self.subTest(mode):
                self.setUp()
                r = self.imgshow([self.file], {V: FAKE, "FAKE_VIEWER_MODE": mode,
                                               "LD_PRELOAD": os.environ["WATCH_FAILS"],
                                               "ASAN_OPTIONS": "verify_asan_link_order=0"},
                                 seconds=test_cli.LONG)
                first = "imgshow: the watch of %s failed: Input/output error\n" % self.file
                names = {"viewer": FAKE, "file": self.file}
                self.assertEqual(r, (b"", (first + line % names).encode(), status))
                self.assertEqual(os.path.exists(self.file), kept)


if __name__ == "__main__":
    unittest.main()
