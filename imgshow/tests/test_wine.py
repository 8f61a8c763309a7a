# SPDX-License-Identifier: ISC
"""The Windows imgshow under wine, with a fake viewer that is a Windows
program too: what the viewer is given, that the file goes only after the
viewer and all it started have ended, the detaching form, a viewer that
cannot start, Ctrl-C while waiting, and what becomes of the file, and the
status, when the viewer fails or saves the file, someone puts another in
its place, or it is not there or no regular file."""

import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import environment, program, run, windows_path  # noqa: E402
from viewer import Pictures, recorded, wait_until  # noqa: E402

IMGSHOW = program("IMGSHOW")
FAKE_DEFAULT = program("IMGSHOW_FAKE_DEFAULT")  # its default viewer is FAKE
FAKE_FILE = os.environ["FAKE_VIEWER"]
FAKE = windows_path(FAKE_FILE)
FAKE_CONSOLE = windows_path(os.environ["FAKE_CONSOLE_VIEWER"])
V, O = "NUMWERK_IMAGE_VIEWER", "NUMWERK_IMAGE_VIEWER_OPT"
STATUS = "FAKE_VIEWER_STATUS"
FILE = object()  # stands for the image file's name in an expected argv
MISSING = object()  # stands for the name of a file that is not there
FOLDER = object()  # stands for the name of a folder beside the file
FORMS = [("showing", []), ("detached", ["x"])]


def running_with(word):
    """Whether a live process has word in its command line, which for a
    Windows program under wine is the Windows one."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid, "rb") as f:
                if f.read().rsplit(b")", 1)[1].split()[0] == b"Z":
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if word.encode() in f.read():
                    return True
        except (FileNotFoundError, ProcessLookupError):
            pass
    return False


class Launcher(Pictures):
    def env(self, env=None, seconds=0, mode=None):
        full = {V: None, O: None, "FAKE_VIEWER_RECORD": windows_path(self.rec),
                "FAKE_VIEWER_SECONDS": str(seconds), "FAKE_VIEWER_MODE": mode}
        full.update(env or {})
        return full

    def imgshow(self, args, env=None, cmd=IMGSHOW, seconds=0, mode=None, **kw):
        return run(cmd, args, env=self.env(env, seconds, mode), timeout=30, **kw)

    def detach(self, args, env=None, seconds=0, mode=None):
        """Runs the detaching form; gives its output and status, and how
        long it held us.  Its standard error goes to a file, which is read
        once the second instance has ended: under wine every process keeps
        the caller's standard error open, a second instance as well."""
        err = open(os.path.join(self.tmp.name, "stderr"), "w+b")
        self.addCleanup(err.close)
        start = time.monotonic()
        p = subprocess.Popen(IMGSHOW + args, env=environment(self.env(env, seconds, mode)),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=err, cwd=self.dir)
        out = p.stdout.read()
        p.wait(timeout=30)
        p.stdout.close()
        self.stderr = err
        return out, p.returncode, time.monotonic() - start

    def second_instance_done(self, name):
        self.assertTrue(wait_until(lambda: not running_with(name), 30))
        self.stderr.seek(0)
        return self.stderr.read()

    def viewer(self):
        """What the fake viewer recorded: argv, at-start, at-end and
        helper-at-end, those that it wrote."""
        return recorded(self.rec)


class Arguments(Launcher):
    # Each one exact argument; some cannot be in a file's name on Windows.
    OPTIONS = [
        ("blanks", " a  b "),
        ("the command processor's own characters", "& ^ % ! ( ) ; , ="),
        ("what it would expand", "%PATH% !PATH!"),
        ("quotes", 'say "cheese"'),
        ("a lone quote", '"'),
        ("backslashes before a quote", 'a\\\\"b'),
        ("a trailing backslash", "dir\\"),
        ("trailing backslashes after a blank", "a dir\\\\"),
        ("backslashes elsewhere stay as they are", "a\\\\b\\c"),
        ("empty", ""),
        ("wildcards and redirections", "*?<>|"),
        ("a newline and a tab", "new\nline\tend"),
        ("no ANSI code page has all of these", "é Ω 日本"),
    ]

    def test_each_reaches_the_viewer_as_one_exact_argument(self):
        for name, option in self.OPTIONS:
            with self.subTest(name):
                self.setUp()
                r = self.imgshow([windows_path(self.file)], {V: FAKE, O: option})
                self.assertEqual(r, (b"", b"", 0))
                self.assertEqual(self.viewer()["argv"],
                                 [FAKE, option, windows_path(self.file)])


class ShowingForm(Launcher):
    def test_runs_the_viewer_then_deletes_the_file(self):
        # The fake viewer in a folder whose name has blanks and more.
        folder = os.path.join(self.tmp.name, "Program Files (x86) & more")
        os.mkdir(folder)
        shutil.copy(FAKE_FILE, folder)
        blank = windows_path(os.path.join(folder, os.path.basename(FAKE_FILE)))
        cases = [
            # name, launcher, environment, the viewer's argument vector
            ("viewer and option", IMGSHOW, {V: FAKE, O: "-fullscreen"},
             [FAKE, "-fullscreen", FILE]),
            ("viewer without option", IMGSHOW, {V: FAKE}, [FAKE, FILE]),
            ("viewer by bare name through WINEPATH", IMGSHOW,
             {V: "fake-viewer", "WINEPATH": windows_path(os.path.dirname(FAKE_FILE))},
             ["fake-viewer", FILE]),
            ("viewer in a folder with blanks", IMGSHOW, {V: blank}, [blank, FILE]),
            ("default viewer with its option", FAKE_DEFAULT, {},
             [FAKE, "--default-option", FILE]),
        ]
        for name, cmd, env, argv in cases:
            with self.subTest(name):
                self.setUp()
                file = windows_path(self.file)
                r = self.imgshow([file], env, cmd, seconds=0.2)
                self.assertEqual(r, (b"", b"", 0))
                rec = self.viewer()
                self.assertEqual(rec["argv"], [file if a is FILE else a for a in argv])
                # Still there when the viewer ended: deleted only after.
                self.assertEqual((rec["at-start"], rec["at-end"]), (b"1", b"1"))
                self.assertFalse(os.path.exists(self.file))

    def test_waits_for_what_the_viewer_started(self):
        start = time.monotonic()
        r = self.imgshow([windows_path(self.file)], {V: FAKE}, seconds=1.5, mode="spawn")
        self.assertEqual(r, (b"", b"", 0))
        self.assertGreaterEqual(time.monotonic() - start, 1.5)
        self.assertEqual(self.viewer()["helper-at-end"], b"1")
        self.assertFalse(os.path.exists(self.file))


class DetachingForm(Launcher):
    def test_returns_at_once_and_the_second_instance_deletes(self):
        file = windows_path(self.file)
        out, status, held = self.detach([file, "x"], {V: FAKE}, seconds=3)
        self.assertEqual((out, status), (b"", 0))
        self.assertLess(held, 2, "the caller was held by the viewer")
        self.assertTrue(os.path.exists(self.file))
        self.assertTrue(wait_until(lambda: "argv" in self.viewer()))
        self.assertNotIn("at-end", self.viewer())

        self.assertTrue(wait_until(lambda: not os.path.exists(self.file)))
        rec = self.viewer()
        self.assertEqual(rec["argv"], [FAKE, file])
        self.assertEqual(rec["at-end"], b"1")
        # The variable that told the second instance its report handle is
        # not the viewer's.
        env = rec["env"].split(b"\0")[:-1]
        self.assertIn(b"FAKE_VIEWER_SECONDS=3", env)
        self.assertEqual([v for v in env if v.startswith(b"NUMWERK_IMGSHOW")], [])
        self.assertEqual(self.second_instance_done(file), b"")


class CannotStart(Launcher):
    CASES = [
        # name, environment, the viewer that the message names
        ("built-in default, which wine lacks", {}, "mspaint.exe"),
        ("no such viewer", {V: "Z:\\nonexistent\\viewer.exe", O: "-x"},
         "Z:\\nonexistent\\viewer.exe"),
        ("viewer not on the search path", {V: "no-such-viewer-here"},
         "no-such-viewer-here"),
        ("command and option in one value", {V: FAKE + " --scale-down"},
         FAKE + " --scale-down"),
        ("a quote, which no file name has", {V: 'fake"viewer'}, 'fake"viewer'),
    ]

    def test_names_the_viewer_keeps_the_file_and_fails(self):
        # In the detaching form the second instance tells the first one,
        # which says it.
        for name, env, viewer in self.CASES:
            for form, extra in FORMS:
                with self.subTest(name, form=form):
                    self.setUp()
                    # The message names it in UTF-8.
                    image = self.image("Ω plot.png")
                    file = windows_path(image)
                    if extra:
                        out, status, _ = self.detach([file] + extra, env)
                        err = self.second_instance_done(file)
                    else:
                        out, err, status = self.imgshow([file], env)
                    self.assertEqual((out, status), (b"", 255))
                    self.assertRegex(err, b"^imgshow: cannot start %s: [^;\r\n]+; %s kept\r\n$" % (
                        re.escape(viewer.encode()), re.escape(file.encode())))
                    self.assertEqual(self.viewer(), {})
                    self.assertTrue(os.path.exists(image))


class Outcomes(Launcher):
    """What is left where the file was, the status and the line.  Windows
    has no watch of who opens the file, so the viewer's status alone tells
    whether it showed the file."""

    # What the folder holds afterwards: plot.png as Pictures.image made
    # it, the new one that the fake viewer put in its place, the one it
    # edited, or nothing; and a folder, as DIR.
    KEPT = {"plot.png": b"\x89PNG\r\n\x1a\n"}
    NEW = {"plot.png": b"new"}
    EDITED = {"plot.png": b"edited"}
    GONE = {}
    DIR = "a folder"
    # The line that each form prints, as a pattern in which {viewer} and
    # {file} stand for those names; "" for none.
    USAGE = r"usage: imgshow file \[detach\]"
    FAILED = "imgshow: {viewer} ended with status %s; {file} kept"
    CHANGED = "imgshow: {file} was changed while it was shown; kept"
    NOT_REGULAR = "imgshow: {file}: not a regular file"
    # Once its viewer has started, a second instance tells nobody.
    SILENT = (0, "")
    CASES = [
        # name, arguments, environment, the viewer's mode, what is left in
        # the folder, status and line; those of the detaching form (None:
        # it has no such form)
        ("a new file renamed over it", [FILE], {}, "replace",
         NEW, 0, "", SILENT),
        ("deleted, and a new one made", [FILE], {}, "recreate",
         NEW, 0, "", SILENT),
        # The viewer's exit code is imgshow's; wine hands its low byte to
        # a Linux caller.
        ("a viewer that fails", [FILE], {STATUS: "3"}, "end",
         KEPT, 3, FAILED % "3", SILENT),
        ("a viewer that fails with a code above 255", [FILE], {STATUS: "258"}, "end",
         KEPT, 2, FAILED % "258", SILENT),
        ("a viewer ended by an access violation", [FILE], {STATUS: "0xC0000005"}, "end",
         KEPT, 5, FAILED % "0xC0000005", SILENT),
        # As the console's Ctrl-C and Ctrl-Break end a program on Windows;
        # under wine they end it with 0.
        ("a viewer ended by Ctrl-C", [FILE], {STATUS: "0xC000013A"}, "end",
         GONE, 0, "", SILENT),
        # Wine gives a file's last-write time as its creation time too,
        # which on Windows stays as it was: there the saved file is told
        # as changed; here it passes for another one, which is kept as
        # well, unmentioned.  Only a save that puts the time back is
        # told, by the size.
        ("a viewer that saves an edit into it", [FILE], {}, "save",
         EDITED, 0, "", SILENT),
        ("a viewer that saves an edit and puts its time back", [FILE], {},
         "save-keeping-time", EDITED, 0, CHANGED, SILENT),
        ("a read-only file, which cannot be deleted", [FILE], {}, "read-only",
         KEPT, 0, "imgshow: cannot delete {file}: [^:;\r\n]+", SILENT),
        ("a file that is not there", [MISSING], {}, None,
         KEPT, 255, "imgshow: {file}: [^:;\r\n]+", (255, "imgshow: {file}: [^:;\r\n]+")),
        ("a folder", [FOLDER], {}, None,
         {**KEPT, "folder.png": DIR}, 255, NOT_REGULAR, (255, NOT_REGULAR)),
        ("a device", ["NUL"], {}, None, KEPT, 255, NOT_REGULAR, (255, NOT_REGULAR)),
        ("an empty viewer variable", [FILE], {V: ""}, None,
         KEPT, 255, "imgshow: cannot start a viewer: NUMWERK_IMAGE_VIEWER is empty; "
         "{file} kept", (255, "imgshow: cannot start a viewer: NUMWERK_IMAGE_VIEWER "
                         "is empty; {file} kept")),
        ("no argument", [], {}, None, KEPT, 255, USAGE, None),
        ("three arguments", [FILE, "a", "b"], {}, None, KEPT, 255, USAGE, None),
    ]

    def folder(self):
        found = {}
        for name in os.listdir(self.dir):
            path = os.path.join(self.dir, name)
            if os.path.isdir(path):
                found[name] = self.DIR
                continue
            with open(path, "rb") as f:
                found[name] = f.read()
        return found

    def line(self, pattern, file):
        if not pattern:
            return b"^$"
        return ("^%s\r\n$" % pattern.format(viewer=re.escape(FAKE),
                                             file=re.escape(file))).encode()

    def test_each_leaves_the_file_says_and_ends_as_it_should(self):
        for name, args, env, mode, left, status, line, detached in self.CASES:
            forms = [("showing", status, line)]
            if detached:
                forms.append(("detached", *detached))
            # Only a start that went well ran the viewer.
            ran = status != 255
            for form, status, line in forms:
                with self.subTest(name, form=form):
                    self.setUp()
                    file = windows_path(self.file)
                    missing = windows_path(os.path.join(self.dir, "absent.png"))
                    folder = os.path.join(self.dir, "folder.png")
                    if FOLDER in args:
                        os.mkdir(folder)
                    names = {FILE: file, MISSING: missing, FOLDER: windows_path(folder)}
                    argv = [names.get(a, a) for a in args]
                    full = {V: FAKE, **env}
                    if form == "detached":
                        out, got, _ = self.detach(argv + ["x"], full, mode=mode)
                        err = self.second_instance_done(argv[0])
                    else:
                        out, err, got = self.imgshow(argv, full, mode=mode)
                    self.assertEqual((out, got), (b"", status))
                    self.assertRegex(err, self.line(line, argv[0] if argv else ""))
                    self.assertEqual("argv" in self.viewer(), ran)
                    self.assertEqual(self.folder(), left)


class Names(Launcher):
    # Names that Windows allows in a file; each with the names that a
    # conversion through an ANSI code page or a command processor could
    # make of it, which must stay.
    NAMES = [
        ("with  blanks .png", ["with", "blanks", ".png"]),
        ("Ω.png", ["O.png"]),
        ("é Ω 日本.png", ["é O 日本.png"]),
        ("a&b^c%d!e(f)g;h,i=j.png", ["a", "j.png"]),
        ("%PATH%.png", []),
        ("-leading-dash.png", ["leading-dash.png"]),
    ]

    def test_names_reach_the_viewer_unchanged_in_either_form(self):
        for name, decoys in self.NAMES:
            for form, extra in FORMS:
                with self.subTest(name=name, form=form):
                    self.setUp()
                    self.image(name)
                    for d in decoys:
                        self.image(d)
                    others = set(os.listdir(self.dir)) - {name}
                    if extra:
                        out, status, _ = self.detach([name] + extra, {V: FAKE})
                        self.assertEqual((out, status), (b"", 0))
                        self.assertEqual(self.second_instance_done(name), b"")
                    else:
                        r = self.imgshow([name], {V: FAKE}, cwd=self.dir)
                        self.assertEqual(r, (b"", b"", 0))
                    arg = "./" + name if name.startswith("-") else name
                    self.assertEqual(self.viewer()["argv"], [FAKE, arg])
                    self.assertEqual(set(os.listdir(self.dir)), others)


class Interrupts(Launcher):
    def test_ctrl_c_ends_the_viewer_not_the_launcher(self):
        p = subprocess.Popen(IMGSHOW + [windows_path(self.file)],
                             env=environment(self.env({V: FAKE_CONSOLE}, seconds=20)),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
        self.addCleanup(p.wait)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        self.assertTrue(wait_until(lambda: "argv" in self.viewer()))
        # As the console sends it to all its programs; wine turns the
        # signal into a Ctrl-C event for each.
        os.killpg(p.pid, signal.SIGINT)
        out, err = p.communicate(timeout=20)
        self.assertEqual((out, err, p.returncode), (b"", b"", 0))
        self.assertNotIn("at-end", self.viewer())
        self.assertFalse(os.path.exists(self.file))


if __name__ == "__main__":
    unittest.main()
