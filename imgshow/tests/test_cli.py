# SPDX-License-Identifier: ISC
import os
import re
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import emulator, environment, program, run  # noqa: E402
from viewer import (FAKE, Pictures, build_fake_viewer, recorded, side_by_side,  # noqa: E402
                    wait_until, write_picture)

IMGSHOW = program("IMGSHOW")
FAKE_DEFAULT = program("IMGSHOW_FAKE_DEFAULT")  # its default viewer is FAKE
FAKE_DEFAULT_BARE = program("IMGSHOW_FAKE_DEFAULT_BARE")  # same, no option
V, O = "NUMWERK_IMAGE_VIEWER", "NUMWERK_IMAGE_VIEWER_OPT"
FILE = object()  # stands for the image file's name in an expected argv
PATH_WITH_FAKE = os.path.dirname(FAKE) + ":" + os.environ["PATH"]
FORMS = [("showing", []), ("detached", ["x"])]
NOT_EXECUTABLE = os.path.join(os.path.dirname(FAKE), "not-executable")
WATCH = os.environ.get("WATCH", "none") != "none"  # who opens the file is seen
PINNED = os.environ.get("PINNED") == "1"  # the file held by a descriptor
# Whether orphans come to imgshow: qemu-user refuses PR_SET_CHILD_SUBREAPER.
REAP = os.environ.get("REAP", "none") != "none" and not emulator()


def own(err):
    """err without the line with which qemu-user follows a target that a
    signal killed with a core dump."""
    return re.sub(rb"qemu: uncaught target signal [^\n]*\n", b"", err) if emulator() else err


def setUpModule():
    build_fake_viewer()
    with open(NOT_EXECUTABLE, "w") as f:
        f.write("viewer\n")
    os.chmod(NOT_EXECUTABLE, 0o644)


def interpreter(path):
    """The program interpreter (dynamic loader) that an ELF file names."""
    with open(path, "rb") as f:
        elf = f.read()
    if elf[:4] != b"\x7fELF" or elf[4] != 2 or elf[5] != 1:
        return None  # only 64-bit little-endian files are looked into
    phoff, = struct.unpack_from("<Q", elf, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", elf, 0x36)
    for i in range(phnum):
        kind, _, offset, _, _, size = struct.unpack_from("<IIQQQQ", elf, phoff + i * phentsize)
        if kind == 3:
            return elf[offset:offset + size].rstrip(b"\0").decode()
    return None


def gone(pid):
    """Whether process pid has ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


# A viewer shows a picture for a moment at least: one that read the file
# and ended at once could not be told from one that handed it on, and the
# file goes only once nobody has opened it for 5 s after.  One that shows
# it longer than a second has the file deleted at its end.
SHOWN = 0.05
LONG = 1.5
# Seconds that a user looks at the picture before pressing a key.
LOOKED_AT = LONG


class Launcher(Pictures):
    def env(self, env=None, seconds=SHOWN, rec=None):
        full = {V: None, O: None, "FAKE_VIEWER_RECORD": rec or self.rec,
                "FAKE_VIEWER_SECONDS": str(seconds), "FAKE_VIEWER_MODE": None}
        full.update(env or {})
        return full

    def imgshow(self, args, env=None, cmd=IMGSHOW, seconds=SHOWN, rec=None, **kw):
        return run(cmd, args, env=self.env(env, seconds, rec), timeout=30, **kw)

    def viewer(self, rec=None):
        return recorded(rec or self.rec)

    def second_instance_done(self, rec=None):
        """Waits until the viewer has run and its parent, the second
        instance, has ended."""
        self.assertTrue(wait_until(lambda: "ppid" in self.viewer(rec)))
        self.assertTrue(wait_until(lambda: gone(int(self.viewer(rec)["ppid"]))))


class ArgumentCount(Launcher):
    def test_wrong_count_does_nothing_but_say_how_to_call(self):
        for extra in ([], ["a", "b"], ["a", "b", "c"]):
            args = [self.file] + extra if extra else []
            with self.subTest(arguments=len(args)):
                r = self.imgshow(args, {V: FAKE})
                self.assertEqual(r, (b"", b"usage: imgshow file [detach]\n", 255))
                self.assertEqual(self.viewer(), {})
                self.assertTrue(os.path.exists(self.file))


class ShowingForm(Launcher):
    CASES = [
        # name, launcher, environment, the viewer's argument vector
        ("viewer and option", IMGSHOW, {V: FAKE, O: "-fullscreen"},
         [FAKE, "-fullscreen", FILE]),
        ("option with blanks is one element", IMGSHOW, {V: FAKE, O: " -a  b "},
         [FAKE, " -a  b ", FILE]),
        ("empty option in the environment counts as set", IMGSHOW, {V: FAKE, O: ""},
         [FAKE, "", FILE]),
        ("viewer without option", IMGSHOW, {V: FAKE}, [FAKE, FILE]),
        ("viewer by bare name through PATH", IMGSHOW,
         {V: "fake-viewer", "PATH": PATH_WITH_FAKE}, ["fake-viewer", FILE]),
        ("default viewer with its option", FAKE_DEFAULT, {},
         [FAKE, "--default-option", FILE]),
        ("option without viewer has no effect", FAKE_DEFAULT, {O: "-x"},
         [FAKE, "--default-option", FILE]),
        ("empty built-in option passes none", FAKE_DEFAULT_BARE, {}, [FAKE, FILE]),
    ]

    def test_runs_the_viewer_then_deletes_the_file(self):
        def one(case):
            f = self.folders()
            return f, self.imgshow([f.file], case[2], case[1], seconds=LONG, rec=f.rec)

        for (name, cmd, env, argv), (f, r) in zip(self.CASES, side_by_side(one, self.CASES)):
            with self.subTest(name):
                self.assertEqual(r, (b"", b"", 0))
                rec = f.viewer()
                self.assertEqual(rec["argv"], [f.file if a is FILE else a for a in argv])
                # Still there when the viewer ended: deleted only after.
                self.assertEqual((rec["at-start"], rec["at-end"]), (b"1", b"1"))
                self.assertFalse(os.path.exists(f.file))


class CannotStart(Launcher):
    CASES = [
        # name, launcher, environment, what the message names, the reason
        ("neither the built-in default nor the desktop's opener", IMGSHOW,
         {"PATH": "/nonexistent"}, "feh or xdg-open", "No such file or directory; set " + V +
         " to a viewer"),
        ("no such viewer", IMGSHOW, {V: "/nonexistent/viewer", O: "-x"},
         "/nonexistent/viewer", "No such file or directory"),
        ("viewer not on PATH", IMGSHOW, {V: "no-such-viewer-here"},
         "no-such-viewer-here", "No such file or directory"),
        ("viewer not executable", IMGSHOW, {V: NOT_EXECUTABLE},
         NOT_EXECUTABLE, "Permission denied"),
        ("command and option in one value", IMGSHOW, {V: FAKE + " --scale-down"},
         FAKE + " --scale-down", "No such file or directory"),
        ("empty viewer", IMGSHOW, {V: ""}, "a viewer", V + " is empty"),
    ]

    def test_names_the_viewer_keeps_the_file_and_fails(self):
        for form, extra in FORMS:
            for name, cmd, env, viewer, why in self.CASES:
                with self.subTest(name, form=form):
                    self.setUp()
                    r = self.imgshow([self.file] + extra, env, cmd)
                    self.assertEqual(r, (b"", b"imgshow: cannot start %s: %s; %s kept\n" % (
                        viewer.encode(), why.encode(), self.file.encode()), 255))
                    self.assertEqual(self.viewer(), {})
                    self.assertTrue(os.path.exists(self.file))

    def test_an_empty_path_is_the_system_s_not_the_current_folder(self):
        """A picture's folder may hold a program named like the viewer."""
        write_script(os.path.join(self.dir, "cat"), "touch ran-from-here\n")
        for name, viewer, line, status in [
                ("a name found in the system's path", "cat", b"", 0),
                ("one found nowhere else", "no-such-viewer-here",
                 b"imgshow: cannot start no-such-viewer-here: No such file or directory; %s kept"
                 b"\n" % os.fsencode(self.file), 255)]:
            with self.subTest(name):
                write_picture(self.dir, os.path.basename(self.file))
                r = self.imgshow([self.file], {V: viewer, "PATH": ""}, cwd=self.dir)
                self.assertEqual((r.err, r.status), (line, status))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "ran-from-here")))

    def test_the_desktop_s_opener_when_the_default_is_not_there(self):
        """Where feh is not installed, the desktop's opener shows it."""
        folder = os.path.join(self.tmp.name, "bin")
        os.mkdir(folder)
        os.symlink(FAKE, os.path.join(folder, "xdg-open"))
        r = self.imgshow([self.file], {"PATH": folder}, seconds=LONG)
        self.assertEqual(r, (b"", b"", 0))
        self.assertEqual(self.viewer()["argv"], ["xdg-open", self.file])
        self.assertFalse(os.path.exists(self.file))


def as_plain_user():
    """The command prefix that runs a program as an unprivileged user, or []
    when we are one: root may read and delete what a user may not."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


# Said at the start where the build has a watch but none can be made.
UNWATCHED = "imgshow: cannot watch %(file)s: Permission denied; it goes when the viewer ends\n"


class OnlyTheFileGiven(Launcher):
    """What imgshow leaves when the file is no longer the one it was given,
    cannot be read or deleted, or is not there."""
    PNG = b"\x89PNG\r\n\x1a\n"  # what Pictures.image writes
    NEW = b""  # what the fake viewer puts in its place
    IGNORE_SIGCHLD = staticmethod(lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN))
    CASES = [
        # name, the viewer's mode, as a plain user (how: folder and file
        # modes), caller's preexec, what is left, the status, the line
        ("a new file renamed over it while the viewer ran", "replace", None, None,
         {"plot.png": NEW}, 0, ""),
        ("removed and made anew, maybe with the same inode number", "recreate", None,
         None, {"plot.png": NEW}, 0, ""),
        ("removed by someone else", "remove", None, None, {}, 0, ""),
        ("in a folder the user may not write to", "read", (0o555, 0o644), None,
         {"plot.png": PNG}, 0, "imgshow: cannot delete %(file)s: Permission denied\n"),
        ("a file the user may not read, which cannot be watched", "read",
         (0o755, 0o000), None, {"plot.png": PNG}, 4,
         (UNWATCHED if WATCH else "") +
         "imgshow: %(viewer)s ended with status 4; %(file)s kept\n"),
        ("SIGCHLD ignored by the caller", "read", None, IGNORE_SIGCHLD, {}, 0, ""),
    ]

    def run_case(self, f, form, mode, user, preexec):
        """Runs imgshow on f.file in form; gives its result and the viewer
        it ran."""
        cmd, viewer = IMGSHOW, FAKE
        if user:
            # Copies the programs where that user may run them.
            top = os.path.dirname(f.rec)
            for folder in (self.tmp.name, top):
                os.chmod(folder, 0o755)
            os.chmod(f.rec, 0o777)
            cmd = as_plain_user() + emulator() + [self.copy(os.environ["IMGSHOW"], top)]
            viewer = self.copy(FAKE, top)
            os.chmod(f.file, user[1])
            os.chmod(f.dir, user[0])
            self.addCleanup(os.chmod, f.dir, 0o755)
        r = self.imgshow([f.file] + form, {V: viewer, "FAKE_VIEWER_MODE": mode},
                         cmd, seconds=LONG, rec=f.rec, preexec=preexec)
        return r, viewer

    @staticmethod
    def copy(path, folder):
        """Copies path into folder by a process of its own: a descriptor of
        ours open for writing would go into the forks of the cases run
        beside this one, whose exec of the copy would fail (ETXTBSY)."""
        dest = os.path.join(folder, os.path.basename(path))
        subprocess.run(["cp", path, dest], check=True)
        return dest

    def test_what_is_left(self):
        cases = [(form, extra) + c for form, extra in FORMS for c in self.CASES]

        def one(case):
            f = self.folders()
            return f, self.run_case(f, case[1], case[3], case[4], case[5])

        for case, (f, (r, viewer)) in zip(cases, side_by_side(one, cases)):
            form, extra, name, mode, user, preexec, left, status, line = case
            with self.subTest(name, form=form):
                # The second instance tells its caller what it says before
                # its viewer runs, and nothing after.
                first = UNWATCHED if line.startswith(UNWATCHED) else ""
                err = (first if extra else line) % {"file": f.file, "viewer": viewer}
                self.assertEqual(r, (b"", err.encode(), 0 if extra else status))
                if extra:
                    self.second_instance_done(f.rec)
                self.assertEqual(f.viewer()["at-start"], b"1")
                found = {}
                for n in os.listdir(f.dir):
                    os.chmod(os.path.join(f.dir, n), 0o644)
                    with open(os.path.join(f.dir, n), "rb") as file:
                        found[n] = file.read()
                self.assertEqual(found, left)

    NOT_A_PICTURE = [
        # name, what stands at the name, the reason
        ("a missing file", None, "No such file or directory"),
        ("a folder", os.mkdir, "not a regular file"),
        ("a FIFO", os.mkfifo, "not a regular file"),
        ("a device", lambda path: os.symlink("/dev/null", path), "not a regular file"),
    ]

    def test_what_is_no_picture_starts_no_viewer(self):
        for form, extra in FORMS:
            for name, make, why in self.NOT_A_PICTURE:
                with self.subTest(name, form=form):
                    self.setUp()
                    os.unlink(self.file)
                    if make:
                        make(self.file)
                    r = self.imgshow([self.file] + extra, {V: FAKE})
                    self.assertEqual(r, (b"", b"imgshow: %s: %s\n" % (
                        self.file.encode(), why.encode()), 255))
                    self.assertEqual(self.viewer(), {})
                    self.assertEqual(os.path.lexists(self.file), make is not None)

    def test_a_link_to_a_picture_is_shown_and_kept_with_its_picture(self):
        """A link names another's file: /dev/stdin as root is no plot."""
        for form, extra in FORMS:
            with self.subTest(form=form):
                self.setUp()
                link = os.path.join(self.dir, "link.png")
                os.symlink(self.file, link)
                r = self.imgshow([link] + extra, {V: FAKE}, seconds=LONG)
                line = "imgshow: %s is a symbolic link; it and the file it names are kept\n"
                self.assertEqual(r, (b"", b"" if extra else (line % link).encode(), 0))
                self.assertTrue(wait_until(lambda: "at-end" in self.viewer()))
                self.assertEqual(self.viewer()["read"], b"1")
                time.sleep(0.5)
                self.assertTrue(os.path.islink(link))
                self.assertTrue(os.path.exists(self.file))

    @unittest.skipIf(not PINNED, "without a descriptor a file moved away cannot be told")
    def test_a_folder_moved_away_while_shown_is_said(self):
        viewer = write_script(os.path.join(self.tmp.name, "moves"),
                              'cat "$1" >/dev/null; sleep 1.2; mv "${1%/*}" "${1%/*}.moved"\n')
        r = self.imgshow([self.file], {V: viewer})
        line = "imgshow: %s was moved away while it was shown; kept\n" % self.file
        self.assertEqual(r, (b"", line.encode(), 0))
        moved = os.path.join(self.dir + ".moved", os.path.basename(self.file))
        self.assertTrue(os.path.exists(moved))

    def test_the_next_plot_written_into_the_same_name(self):
        """A script shows a plot, writes the next one into the same file in
        place and shows that: the first instance must not delete the
        second picture, and the second deletes it once shown."""
        pinned = os.environ.get("PINNED") == "1"  # else it is another file
        for form, extra in FORMS:
            with self.subTest(form=form):
                self.setUp()
                first = self.start_viewing(extra, self.rec, seconds=LONG)
                with open(self.file, "r+b") as f:  # same inode, new content
                    f.write(b"\x89PNG second plot")
                second_rec = os.path.join(os.path.dirname(self.rec), "second")
                os.mkdir(second_rec)
                second = self.start_viewing(extra, second_rec, seconds=LONG + 1)

                out, err = first.communicate(timeout=20)
                line = "imgshow: %s was changed while it was shown; kept\n" % self.file
                self.assertEqual((out, err.decode(), first.returncode),
                                 (b"", line if pinned and not extra else "", 0))
                if extra:
                    self.second_instance_done()
                self.assertTrue(os.path.exists(self.file), "the second plot was deleted")
                self.assertNotIn("at-end", recorded(second_rec))

                self.assertEqual(second.communicate(timeout=20), (b"", b""))
                self.assertTrue(wait_until(lambda: not os.path.exists(self.file)))
                self.assertEqual(recorded(second_rec)["at-end"], b"1")

    def start_viewing(self, extra, rec, seconds):
        """Starts imgshow on self.file with a viewer that records in rec and
        shows it for seconds; gives the process once the viewer has read
        the file."""
        env = self.env({V: FAKE, "FAKE_VIEWER_RECORD": rec}, seconds)
        p = subprocess.Popen(IMGSHOW + [self.file] + extra, env=environment(env),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        self.assertTrue(wait_until(lambda: "read" in recorded(rec)))
        return p


class DetachingForm(Launcher):
    def test_returns_at_once_and_the_second_instance_deletes(self):
        # Our pipes reach end of file (run returns) while the viewer runs.
        r = self.imgshow([self.file, "ignored"], {V: FAKE}, seconds=LONG)
        self.assertEqual(r, (b"", b"", 0))
        self.assertTrue(wait_until(lambda: "read" in self.viewer()))
        self.assertNotIn("at-end", self.viewer())
        self.assertTrue(os.path.exists(self.file))

        self.assertTrue(wait_until(lambda: not os.path.exists(self.file)))
        rec = self.viewer()
        self.assertEqual(rec["argv"], [FAKE, self.file])
        self.assertEqual(rec["at-end"], b"1")
        self.assertNotEqual(int(rec["sid"]), os.getsid(0))

    def test_holds_nothing_of_the_caller_s(self):
        # The caller's pipeline has a descriptor 3 on its output as well.
        script = '"$@" 3>&1 | cat'
        start = time.monotonic()
        r = run(["sh", "-c", script, "sh"] + IMGSHOW + [self.file, "x"],
                env=self.env({V: FAKE}, seconds=3), timeout=30)
        held = time.monotonic() - start
        self.assertEqual(r, (b"", b"", 0))
        self.assertLess(held, 2, "the caller's pipeline was held by the viewer")
        self.assertTrue(wait_until(lambda: "signals" in self.viewer()))
        fds = self.viewer()["fds"].decode().splitlines()
        self.assertEqual(fds, ["0 /dev/null", "1 /dev/null", "2 /dev/null"])
        # Nor the second instance's own guard against a broken pipe.
        self.assertEqual(self.viewer()["signals"], b"dfl dfl dfl dfl")

    @unittest.skipIf(emulator(), "the emulator is the loader here")
    def test_started_through_the_loader_shows_and_never_runs_the_file(self):
        loader = interpreter(os.environ["IMGSHOW"])
        if not loader:
            self.skipTest("imgshow names no loader we can read")
        ran = os.path.join(self.tmp.name, "RAN")
        with open(self.file, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\n" % ran)
        os.chmod(self.file, stat.S_IRWXU)
        r = run([loader] + IMGSHOW + [self.file, "x"], env=self.env({V: FAKE}))
        self.assertEqual(r, (b"", b"", 0))
        self.assertTrue(wait_until(lambda: not os.path.exists(self.file)))
        self.assertEqual(self.viewer()["argv"], [FAKE, self.file])
        self.assertFalse(os.path.exists(ran))


class Interrupts(Launcher):
    def start(self, seconds, preexec=None, env=None, rec=None, file=None):
        p = subprocess.Popen(IMGSHOW + [file or self.file],
                             env=environment(self.env(dict(env or {}, **{V: FAKE}), seconds,
                                                      rec)),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True, preexec_fn=preexec)
        self.addCleanup(p.wait)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    KEYS = [
        # the key's signal, what the viewer does
        (signal.SIGINT, "read"),
        (signal.SIGQUIT, "read"),
        # ends with 128 + SIGINT, as feh does
        (signal.SIGINT, "interrupt-130"),
    ]

    def test_the_key_ends_the_viewer_then_imgshow(self):
        """As a shell's child that let its own child take the key, imgshow
        ends by it, once it has dealt with the file."""
        def one(case):
            sig, mode = case
            f = self.folders()
            p = self.start(seconds=20, env={"FAKE_VIEWER_MODE": mode}, rec=f.rec, file=f.file)
            self.assertTrue(wait_until(lambda: "read" in f.viewer()))
            time.sleep(LOOKED_AT)
            os.killpg(p.pid, sig)  # as the terminal sends it
            out, err = p.communicate(timeout=20)
            return f, (out, own(err), p.returncode)

        for (sig, mode), (f, r) in zip(self.KEYS, side_by_side(one, self.KEYS)):
            with self.subTest(signal=sig.name, viewer=mode):
                self.assertEqual(r, (b"", b"", -sig))
                self.assertNotIn("at-end", f.viewer())
                self.assertFalse(os.path.exists(f.file))

    def test_ctrl_c_stops_the_caller_s_script(self):
        """bash goes on after a child that did not die of the key itself."""
        files = [self.image("p%d.png" % i) for i in range(3)]
        script = 'set -e; for f in "$@"; do "$IMGSHOW" "$f"; done'
        env = self.env({V: FAKE, "IMGSHOW": " ".join(IMGSHOW)}, seconds=20)
        if emulator():
            script = script.replace('"$IMGSHOW"', "$IMGSHOW")
        p = subprocess.Popen(["bash", "-c", script, "bash"] + files, env=environment(env),
                             start_new_session=True, stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and os.killpg(p.pid, signal.SIGKILL))
        self.assertTrue(wait_until(lambda: "read" in self.viewer()))
        time.sleep(LOOKED_AT)
        os.killpg(p.pid, signal.SIGINT)
        self.assertEqual(p.communicate(timeout=20), (None, b""))
        self.assertEqual(p.returncode, -signal.SIGINT)  # 130 to its own caller
        self.assertEqual(self.viewer()["argv"], [FAKE, files[0]])
        self.assertFalse(os.path.exists(files[0]))
        self.assertTrue(all(map(os.path.exists, files[1:])))

    def test_a_request_to_end_is_passed_to_the_viewer(self):
        """A caller that gives up: the viewer ends, the file it read goes,
        and imgshow ends by the same signal."""
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.setUp()
                p = self.start(seconds=20)
                self.assertTrue(wait_until(lambda: "read" in self.viewer()))
                p.send_signal(sig)  # to imgshow alone
                out, err = p.communicate(timeout=20)
                self.assertEqual((out, err, p.returncode), (b"", b"", -sig))
                self.assertNotIn("at-end", self.viewer())
                self.assertTrue(gone(int(self.viewer()["pid"])))
                self.assertFalse(os.path.exists(self.file))

    def test_another_program_s_open_holds_not_the_caller(self):
        """Its close is waited for apart from the caller, which is let go a
        moment after the viewer's end."""
        p = self.start(seconds=0.3)
        self.assertTrue(wait_until(lambda: "read" in self.viewer()))
        with open(self.file, "rb"):  # still open when the viewer ends
            self.assertTrue(wait_until(lambda: "at-end" in self.viewer()))
            self.assertEqual(p.communicate(timeout=20), (b"", b""))
            self.assertEqual(p.returncode, 0)
            # Nothing tells it of the open elsewhere: the viewer's end decides.
            time.sleep(0.5)
            self.assertEqual(os.path.exists(self.file), WATCH)
        self.assertTrue(wait_until(lambda: not os.path.exists(self.file), 5))

    CASES = [
        # name, what the caller does before imgshow runs, what the viewer
        # finds of SIGINT, SIGQUIT, SIGCHLD and SIGPIPE
        ("default", None, "dfl dfl dfl dfl"),
        ("interrupt ignored", lambda: signal.signal(signal.SIGINT, signal.SIG_IGN),
         "ign dfl dfl dfl"),
        ("quit blocked",
         lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGQUIT}),
         "dfl dfl+ dfl dfl"),
        ("children's ends ignored",
         lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN), "dfl dfl ign dfl"),
        ("broken pipes ignored",
         lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN), "dfl dfl dfl ign"),
    ]

    def test_viewer_gets_the_signal_handling_imgshow_was_given(self):
        for name, preexec, found in self.CASES:
            with self.subTest(name):
                if emulator() and name == "broken pipes ignored":
                    self.skipTest("qemu-user hands no ignored SIGPIPE on to what it runs")
                self.setUp()
                p = self.start(seconds=0, preexec=preexec)
                p.communicate(timeout=20)
                self.assertEqual(self.viewer()["signals"].decode(), found)


# The line for a viewer that ended well without reading the file.
UNREAD = "imgshow: %(viewer)s ended without reading %(file)s, which another program " \
         "may be showing; kept\n"


def write_script(path, text):
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + text)
    os.chmod(path, 0o755)
    return path


class Descendants(Launcher):
    """What a launcher leaves behind: the program that shows the picture,
    handed to imgshow when the launcher ends (where the system does that),
    is waited for; what made a session of its own, and a session bus's
    babysitter, are not."""

    def test_what_a_launcher_leaves_is_waited_for(self):
        # Both start the program that shows the picture 0.5 s after their
        # own end, as a program slow to start: where orphans do not come
        # to imgshow, the end decides before the read, whatever the load.
        background = write_script(os.path.join(self.tmp.name, "background"),
                                  '{ sleep 0.5; exec "%s" "$@"; } &\n' % FAKE)
        cases = [
            # name, viewer, its mode, whether the program that shows it
            # is waited for
            ("a launcher's grandchild", FAKE, "launch", REAP),
            ("a wrapper that puts the viewer in the background", background, "read", REAP),
        ]

        def one(case):
            f = self.folders()
            start = time.monotonic()
            r = self.imgshow([f.file], {V: case[1], "FAKE_VIEWER_MODE": case[2]},
                             seconds=LONG, rec=f.rec)
            return f, r, time.monotonic() - start

        for (name, viewer, mode, waited), (f, r, took) in zip(cases, side_by_side(one, cases)):
            with self.subTest(name):
                if waited:
                    self.assertEqual(r, (b"", b"", 0))
                    self.assertGreaterEqual(took, LONG)
                    self.assertFalse(os.path.exists(f.file))
                    self.assertIn(f.viewer().get("shower-at-end", f.viewer().get("at-end")),
                                  (b"1",))
                elif WATCH:
                    line = UNREAD % {"viewer": viewer, "file": f.file}
                    self.assertEqual(r, (b"", line.encode(), 0))
                    self.assertTrue(os.path.exists(f.file))
                else:
                    self.assertEqual(r, (b"", b"", 0))
                    self.assertFalse(os.path.exists(f.file))

    def test_what_leaves_the_session_is_not_waited_for(self):
        r = self.imgshow([self.file], {V: FAKE, "FAKE_VIEWER_MODE": "launch-apart"},
                         seconds=LONG)
        line = UNREAD % {"viewer": FAKE, "file": self.file} if WATCH else ""
        self.assertEqual(r, (b"", line.encode(), 0))
        self.assertNotIn("shower-at-end", self.viewer())
        if WATCH:
            self.assertTrue(wait_until(lambda: "shower-at-end" in self.viewer()))
            self.assertEqual(self.viewer()["shower-at-end"], b"1")
        else:
            # The viewer's end decides: the program it left loses the file.
            self.assertFalse(os.path.exists(self.file))

    def test_a_bus_s_babysitter_is_not_waited_for(self):
        start = time.monotonic()
        r = self.imgshow([self.file], {V: FAKE, "FAKE_VIEWER_MODE": "babysitter"},
                         seconds=LONG)
        took = time.monotonic() - start
        babysitter = int(self.viewer()["babysitter-pid"])
        self.addCleanup(lambda: gone(babysitter) or os.kill(babysitter, signal.SIGKILL))
        self.assertEqual(r, (b"", b"", 0))
        self.assertLess(took, LONG + 2)
        self.assertFalse(gone(babysitter))
        self.assertFalse(os.path.exists(self.file))

    @unittest.skipIf(not os.environ.get("SLOW_START"), "nothing can be preloaded here")
    def test_a_child_of_the_caller_s_that_ends_during_the_start(self):
        """The caller's child ends while the viewer is being started; the
        wait is for the viewer all the same."""
        env = self.env({V: FAKE, "LD_PRELOAD": os.environ["SLOW_START"],
                        "ASAN_OPTIONS": "verify_asan_link_order=0"}, seconds=LONG)
        start = time.monotonic()
        r = run(["sh", "-c", 'sleep 0.5 & exec "$@"', "sh"] + IMGSHOW + [self.file], env=env,
                timeout=30)
        self.assertEqual(r, (b"", b"", 0))
        self.assertGreaterEqual(time.monotonic() - start, LONG)
        self.assertEqual(self.viewer()["at-end"], b"1")
        self.assertFalse(os.path.exists(self.file))

    @unittest.skipIf(not REAP, "no orphans come to imgshow here")
    def test_a_request_to_end_reaches_what_the_launcher_left(self):
        p = subprocess.Popen(IMGSHOW + [self.file],
                             env=environment(self.env({V: FAKE, "FAKE_VIEWER_MODE": "launch"},
                                                      seconds=20)),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        # The grandchild has read it once its parent, the launcher, ended.
        self.assertTrue(wait_until(lambda: "read" in self.viewer()))
        p.terminate()
        self.assertEqual(p.communicate(timeout=20), (b"", b""))
        self.assertEqual(p.returncode, -signal.SIGTERM)
        self.assertNotIn("shower-at-end", self.viewer())


class Streams(Launcher):
    CLOSED = [[0], [1], [2], [0, 1, 2]]

    def test_a_closed_standard_stream_gets_the_null_device(self):
        """No descriptor of imgshow's own stands where the viewer's input
        or output, or imgshow's messages, go."""
        for closed in self.CLOSED:
            with self.subTest(closed=closed):
                self.setUp()
                r = self.imgshow([self.file], {V: FAKE}, seconds=LONG,
                                 preexec=lambda: [os.close(fd) for fd in closed])
                self.assertEqual(r.status, 0)
                fds = dict(line.split(" ", 1) for line in
                           self.viewer()["fds"].decode().splitlines())
                self.assertEqual(sorted(fds), ["0", "1", "2"])
                for fd in closed:
                    self.assertEqual(fds[str(fd)], "/dev/null")
                self.assertFalse(os.path.exists(self.file))


class BrokenStderr(Launcher):
    def test_a_reader_gone_from_standard_error_ends_nothing(self):
        """The line is lost; the status and the deletion stand."""
        # Shown, then failed: watched, it goes.
        for name, mode, status, kept in [("a viewer that fails", "fail", 3, True),
                                         ("one that shows it, then fails", "readfail", 1,
                                          not WATCH)]:
            with self.subTest(name):
                self.setUp()
                r, w = os.pipe()
                os.close(r)
                p = subprocess.Popen(IMGSHOW + [self.file],
                                     env=environment(self.env({V: FAKE, "FAKE_VIEWER_MODE": mode},
                                                              LONG)),
                                     stdout=subprocess.DEVNULL, stderr=w,
                                     preexec_fn=lambda: signal.signal(signal.SIGPIPE,
                                                                      signal.SIG_DFL))
                os.close(w)
                self.assertEqual(p.wait(timeout=20), status)
                self.assertEqual(os.path.exists(self.file), kept)


class Names(Launcher):
    NAMES = [
        "with  blanks .png",
        "it's \"quoted\".png",
        "$(touch INJECTED);`touch INJECTED`|&<>*?!#~{a,b}.png",
        "new\nline.png",
        "-leading-dash.png",
        "back\\slash\\",
    ]

    def test_names_reach_the_viewer_unchanged_in_either_form(self):
        cases = [(name, form, extra) for name in self.NAMES for form, extra in FORMS]

        def one(case):
            name, _, extra = case
            f = self.folders()
            file = f.image(name)
            # Files whose names are parts of it must stay.
            decoys = {p for p in re.split(r"[^\w.-]+", name)
                      if p and p != name and p != "INJECTED"}
            decoys |= {name.split("\n")[0] + "x"}
            for d in decoys:
                f.image(d)
            others = set(os.listdir(f.dir)) - {name}
            r = self.imgshow([file] + extra, {V: FAKE}, seconds=LONG, rec=f.rec, cwd=f.dir)
            return f, file, others, r, wait_until(lambda: not os.path.exists(file))

        for (name, form, _), (f, file, others, r, deleted) in zip(cases,
                                                                   side_by_side(one, cases)):
            with self.subTest(name=name, form=form):
                self.assertEqual(r, (b"", b"", 0))
                self.assertTrue(deleted)
                self.assertEqual(f.viewer()["argv"], [FAKE, file])
                self.assertEqual(set(os.listdir(f.dir)), others)

    def test_relative_names_that_look_like_options_reach_it_as_paths(self):
        cases = [(name, form, extra) for name in ("-x.png", "--help", "-")
                 for form, extra in FORMS]

        def one(case):
            name, _, extra = case
            f = self.folders()
            file = f.image(name)
            for d in ("x.png", "help", "other.png"):
                f.image(d)
            others = set(os.listdir(f.dir)) - {name}
            r = self.imgshow([name] + extra, {V: FAKE}, seconds=LONG, rec=f.rec, cwd=f.dir)
            return f, others, r, wait_until(lambda: not os.path.exists(file))

        for (name, form, _), (f, others, r, deleted) in zip(cases, side_by_side(one, cases)):
            with self.subTest(name=name, form=form):
                self.assertEqual(r, (b"", b"", 0))
                self.assertTrue(deleted)
                self.assertEqual(f.viewer()["argv"], [FAKE, "./" + name])
                self.assertEqual(set(os.listdir(f.dir)), others)

    ESCAPED = [
        # the name's bytes, as the line shows them
        (b"new\nline.png", "new\\nline.png"),
        (b"tab\tand\x1b[31mred.png", "tab\\tand\\033[31mred.png"),
        (b"caf\xe9.png", "caf\\351.png"),
        ("Grüße.png".encode(), "Grüße.png"),
    ]

    def test_a_name_is_one_line_of_text_in_a_message(self):
        for raw, shown in self.ESCAPED:
            with self.subTest(shown):
                self.setUp()
                file = os.path.join(os.fsencode(self.dir), raw)
                with open(file, "wb") as f:
                    f.write(b"\x89PNG")
                r = run(IMGSHOW, [file], env=self.env({V: FAKE, "FAKE_VIEWER_MODE": "fail"}))
                line = "imgshow: %s ended with status 3%s%s/%s%s\n" % (
                    FAKE, " before anyone read " if WATCH else "; ", self.dir, shown,
                    "; kept" if WATCH else " kept")
                self.assertEqual(r, (b"", line.encode(), 3))
                self.assertTrue(os.path.exists(file))


if __name__ == "__main__":
    unittest.main()
