# SPDX-License-Identifier: ISC
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import emulator, environment, program, run  # noqa: E402
from viewer import FAKE, Pictures, build_fake_viewer, recorded, wait_until  # noqa: E402

IMGSHOW = program("IMGSHOW")
FAKE_DEFAULT = program("IMGSHOW_FAKE_DEFAULT")  # its default viewer is FAKE
FAKE_DEFAULT_BARE = program("IMGSHOW_FAKE_DEFAULT_BARE")  # same, no option
V, O = "NUMWERK_IMAGE_VIEWER", "NUMWERK_IMAGE_VIEWER_OPT"
FILE = object()  # stands for the image file's name in an expected argv
PATH_WITH_FAKE = os.path.dirname(FAKE) + ":" + os.environ["PATH"]
FORMS = [("showing", []), ("detached", ["x"])]
NOT_EXECUTABLE = os.path.join(os.path.dirname(FAKE), "not-executable")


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
# and ended at once could not be told from one that handed it on.
SHOWN = 0.05


class Launcher(Pictures):
    def env(self, env=None, seconds=SHOWN):
        full = {V: None, O: None, "FAKE_VIEWER_RECORD": self.rec,
                "FAKE_VIEWER_SECONDS": str(seconds), "FAKE_VIEWER_MODE": None}
        full.update(env or {})
        return full

    def imgshow(self, args, env=None, cmd=IMGSHOW, seconds=SHOWN, **kw):
        return run(cmd, args, env=self.env(env, seconds), timeout=30, **kw)

    def viewer(self):
        return recorded(self.rec)

    def second_instance_done(self):
        """Waits until the viewer has run and its parent, the second
        instance, has ended."""
        self.assertTrue(wait_until(lambda: "ppid" in self.viewer()))
        self.assertTrue(wait_until(lambda: gone(int(self.viewer()["ppid"]))))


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
        for name, cmd, env, argv in self.CASES:
            with self.subTest(name):
                self.setUp()
                r = self.imgshow([self.file], env, cmd, seconds=0.2)
                self.assertEqual(r, (b"", b"", 0))
                rec = self.viewer()
                self.assertEqual(rec["argv"],
                                 [self.file if a is FILE else a for a in argv])
                # Still there when the viewer ended: deleted only after.
                self.assertEqual((rec["at-start"], rec["at-end"]), (b"1", b"1"))
                self.assertFalse(os.path.exists(self.file))


class CannotStart(Launcher):
    CASES = [
        # name, launcher, environment, what the message names, the reason
        ("built-in default not installed", IMGSHOW, {"PATH": "/nonexistent"},
         "feh", "No such file or directory"),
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


def as_plain_user():
    """The command prefix that runs a program as an unprivileged user, or []
    when we are one: root may read and delete what a user may not."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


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
         "imgshow: %(viewer)s ended with status 4; %(file)s kept\n"),
        ("SIGCHLD ignored by the caller", "read", None, IGNORE_SIGCHLD, {}, 0, ""),
    ]

    def run_case(self, form, mode, user, preexec):
        """Runs imgshow on self.file in form; gives its result and the viewer
        it ran."""
        cmd, viewer = IMGSHOW, FAKE
        if user:
            # Copies the programs where that user may run them.
            os.chmod(self.tmp.name, 0o755)
            os.chmod(self.rec, 0o777)
            cmd = as_plain_user() + emulator() + [self.copy(os.environ["IMGSHOW"])]
            viewer = self.copy(FAKE)
            os.chmod(self.file, user[1])
            os.chmod(self.dir, user[0])
            self.addCleanup(os.chmod, self.dir, 0o755)
        r = self.imgshow([self.file] + form, {V: viewer, "FAKE_VIEWER_MODE": mode},
                         cmd, preexec=preexec)
        return r, viewer

    def copy(self, path):
        dest = os.path.join(self.tmp.name, os.path.basename(path))
        shutil.copy(path, dest)
        return dest

    def test_what_is_left(self):
        for form, extra in FORMS:
            for name, mode, user, preexec, left, status, line in self.CASES:
                with self.subTest(name, form=form):
                    self.setUp()
                    r, viewer = self.run_case(extra, mode, user, preexec)
                    err = "" if extra else line % {"file": self.file, "viewer": viewer}
                    self.assertEqual(r, (b"", err.encode(), 0 if extra else status))
                    if extra:
                        self.second_instance_done()
                    self.assertEqual(self.viewer()["at-start"], b"1")
                    found = {}
                    for n in os.listdir(self.dir):
                        os.chmod(os.path.join(self.dir, n), 0o644)
                        with open(os.path.join(self.dir, n), "rb") as f:
                            found[n] = f.read()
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

    def test_a_link_to_a_picture_is_shown_and_the_link_goes(self):
        for form, extra in FORMS:
            with self.subTest(form=form):
                self.setUp()
                link = os.path.join(self.dir, "link.png")
                os.symlink(self.file, link)
                r = self.imgshow([link] + extra, {V: FAKE})
                self.assertEqual(r, (b"", b"", 0))
                self.assertTrue(wait_until(lambda: not os.path.lexists(link)))
                self.assertTrue(os.path.exists(self.file))

    def test_the_next_plot_written_into_the_same_name(self):
        """A script shows a plot, writes the next one into the same file in
        place and shows that: the first instance must not delete the
        second picture, and the second deletes it once shown."""
        pinned = os.environ.get("PINNED") == "1"  # else it is another file
        for form, extra in FORMS:
            with self.subTest(form=form):
                self.setUp()
                first = self.start_viewing(extra, self.rec, seconds=1)
                with open(self.file, "r+b") as f:  # same inode, new content
                    f.write(b"\x89PNG second plot")
                second_rec = os.path.join(self.tmp.name, "second")
                os.mkdir(second_rec)
                second = self.start_viewing(extra, second_rec, seconds=3)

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
        self.assertTrue(wait_until(lambda: "signals" in recorded(rec)))
        time.sleep(0.1)
        return p


class DetachingForm(Launcher):
    def test_returns_at_once_and_the_second_instance_deletes(self):
        # Our pipes reach end of file (run returns) while the viewer runs.
        r = self.imgshow([self.file, "ignored"], {V: FAKE}, seconds=5)
        self.assertEqual(r, (b"", b"", 0))
        self.assertTrue(wait_until(lambda: "signals" in self.viewer()))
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
                env=self.env({V: FAKE}, seconds=10), timeout=30)
        held = time.monotonic() - start
        self.assertEqual(r, (b"", b"", 0))
        self.assertLess(held, 5, "the caller's pipeline was held by the viewer")
        self.assertTrue(wait_until(lambda: "signals" in self.viewer()))
        fds = self.viewer()["fds"].decode().splitlines()
        self.assertEqual(fds, ["0 /dev/null", "1 /dev/null", "2 /dev/null"])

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
    def start(self, seconds, preexec=None, env=None):
        p = subprocess.Popen(IMGSHOW + [self.file],
                             env=environment(self.env(dict(env or {}, **{V: FAKE}), seconds)),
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

    def test_interrupt_ends_the_viewer_not_the_launcher(self):
        for sig, mode in self.KEYS:
            with self.subTest(signal=sig.name, viewer=mode):
                self.setUp()
                p = self.start(seconds=20, env={"FAKE_VIEWER_MODE": mode})
                self.assertTrue(wait_until(lambda: "signals" in self.viewer()))
                time.sleep(0.1)
                os.killpg(p.pid, sig)  # as the terminal sends it
                out, err = p.communicate(timeout=20)
                self.assertEqual((out, err, p.returncode), (b"", b"", 0))
                self.assertNotIn("at-end", self.viewer())
                self.assertFalse(os.path.exists(self.file))

    def test_a_request_to_end_is_passed_to_the_viewer(self):
        """A caller that gives up: the viewer ends, the file it read goes,
        and imgshow ends by the same signal."""
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.setUp()
                p = self.start(seconds=20)
                self.assertTrue(wait_until(lambda: "signals" in self.viewer()))
                time.sleep(0.1)
                p.send_signal(sig)  # to imgshow alone
                out, err = p.communicate(timeout=20)
                self.assertEqual((out, err, p.returncode), (b"", b"", -sig))
                self.assertNotIn("at-end", self.viewer())
                self.assertTrue(gone(int(self.viewer()["pid"])))
                self.assertFalse(os.path.exists(self.file))

    def test_a_key_ends_the_wait_for_another_program_s_close(self):
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                self.setUp()
                p = self.start(seconds=0.3)
                self.assertTrue(wait_until(lambda: "signals" in self.viewer()))
                with open(self.file, "rb"):  # still open when the viewer ends
                    self.assertTrue(wait_until(lambda: "at-end" in self.viewer()))
                    if os.environ.get("WATCH") != "1":
                        # Nothing tells it of the open: the viewer's end decides.
                        self.assertEqual(p.communicate(timeout=20), (b"", b""))
                        self.assertFalse(os.path.exists(self.file))
                        continue
                    time.sleep(0.2)
                    self.assertIsNone(p.poll(), "imgshow did not wait for the close")
                    os.killpg(p.pid, sig)
                    out, err = p.communicate(timeout=20)
                    self.assertEqual((out, err), (b"", b""))
                    self.assertEqual(p.returncode, -sig if sig == signal.SIGTERM else 0)
                    self.assertFalse(os.path.exists(self.file))

    CASES = [
        # name, what the caller does before imgshow runs, what the viewer finds
        ("default", None, "dfl dfl dfl"),
        ("interrupt ignored", lambda: signal.signal(signal.SIGINT, signal.SIG_IGN),
         "ign dfl dfl"),
        ("quit blocked",
         lambda: signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGQUIT}), "dfl dfl+ dfl"),
        ("children's ends ignored",
         lambda: signal.signal(signal.SIGCHLD, signal.SIG_IGN), "dfl dfl ign"),
    ]

    def test_viewer_gets_the_signal_handling_imgshow_was_given(self):
        for name, preexec, found in self.CASES:
            with self.subTest(name):
                self.setUp()
                p = self.start(seconds=0, preexec=preexec)
                p.communicate(timeout=20)
                self.assertEqual(self.viewer()["signals"].decode(), found)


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
        for name in self.NAMES:
            for form, extra in FORMS:
                with self.subTest(name=name, form=form):
                    self.setUp()
                    file = self.image(name)
                    # Files whose names are parts of it must stay.
                    decoys = {p for p in re.split(r"[^\w.-]+", name)
                              if p and p != name and p != "INJECTED"}
                    decoys |= {name.split("\n")[0] + "x"}
                    for d in decoys:
                        self.image(d)
                    others = set(os.listdir(self.dir)) - {name}
                    r = self.imgshow([file] + extra, {V: FAKE}, cwd=self.dir)
                    self.assertEqual(r, (b"", b"", 0))
                    self.assertTrue(wait_until(lambda: not os.path.exists(file)))
                    self.assertEqual(self.viewer()["argv"], [FAKE, file])
                    self.assertEqual(set(os.listdir(self.dir)), others)

    def test_relative_names_that_look_like_options_reach_it_as_paths(self):
        for name in ("-x.png", "--help", "-"):
            for form, extra in FORMS:
                with self.subTest(name=name, form=form):
                    self.setUp()
                    file = self.image(name)
                    for d in ("x.png", "help", "other.png"):
                        self.image(d)
                    others = set(os.listdir(self.dir)) - {name}
                    r = self.imgshow([name] + extra, {V: FAKE}, cwd=self.dir)
                    self.assertEqual(r, (b"", b"", 0))
                    self.assertTrue(wait_until(lambda: not os.path.exists(file)))
                    self.assertEqual(self.viewer()["argv"], [FAKE, "./" + name])
                    self.assertEqual(set(os.listdir(self.dir)), others)


if __name__ == "__main__":
    unittest.main()
