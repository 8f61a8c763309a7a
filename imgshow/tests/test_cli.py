# SPDX-License-Identifier: ISC
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import emulator, kernel_runs, program, run  # noqa: E402
from viewer import FAKE, build_fake_viewer, recorded, wait_until  # noqa: E402

IMGSHOW = program("IMGSHOW")
FAKE_DEFAULT = program("IMGSHOW_FAKE_DEFAULT")  # its default viewer is FAKE
V, O = "NUMWERK_IMAGE_VIEWER", "NUMWERK_IMAGE_VIEWER_OPT"
FILE = object()  # stands for the image file's name in an expected argv
PATH_WITH_FAKE = os.path.dirname(FAKE) + ":" + os.environ["PATH"]
# qemu-user runs posix_spawn's child as a copy, not in our memory, so a
# failed exec cannot be reported back; and the second instance starts
# only where the kernel itself runs our program file.
EXEC_FAILURE_SEEN = not emulator()
SECOND_INSTANCE_RUNS = kernel_runs(os.environ["IMGSHOW"])


def setUpModule():
    build_fake_viewer()


class Launcher(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.rec = os.path.join(self.tmp.name, "record")
        os.mkdir(self.rec)
        self.dir = os.path.join(self.tmp.name, "images")
        os.mkdir(self.dir)
        self.file = self.image("plot.png")

    def image(self, name):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
        return path

    def imgshow(self, args, env=None, cmd=IMGSHOW, seconds=0):
        full = {V: None, O: None, "FAKE_VIEWER_RECORD": self.rec,
                "FAKE_VIEWER_SECONDS": str(seconds)}
        full.update(env or {})
        return run(cmd, args, env=full, timeout=30)

    def viewer(self):
        return recorded(self.rec)


class ArgumentCount(Launcher):
    def test_wrong_count_does_nothing(self):
        for extra in ([], ["a", "b"], ["a", "b", "c"]):
            args = [self.file] + extra if extra else []
            with self.subTest(arguments=len(args)):
                r = self.imgshow(args, {V: FAKE})
                self.assertEqual(r, (b"", b"", 255))
                self.assertEqual(self.viewer(), {})
                self.assertTrue(os.path.exists(self.file))


class ShowingForm(Launcher):
    CASES = [
        # name, launcher, environment, the viewer's argument vector
        ("viewer and option", IMGSHOW, {V: FAKE, O: "-fullscreen"},
         [FAKE, "-fullscreen", FILE]),
        ("option with blanks is one element", IMGSHOW, {V: FAKE, O: " -a  b "},
         [FAKE, " -a  b ", FILE]),
        ("empty option counts as set", IMGSHOW, {V: FAKE, O: ""},
         [FAKE, "", FILE]),
        ("viewer without option", IMGSHOW, {V: FAKE}, [FAKE, FILE]),
        ("viewer by bare name through PATH", IMGSHOW,
         {V: "fake-viewer", "PATH": PATH_WITH_FAKE}, ["fake-viewer", FILE]),
        ("default viewer with its option", FAKE_DEFAULT, {},
         [FAKE, "--default-option", FILE]),
        ("option without viewer has no effect", FAKE_DEFAULT, {O: "-x"},
         [FAKE, "--default-option", FILE]),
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

    CANNOT_START = [
        # name, launcher, environment
        ("built-in default is not on this system", IMGSHOW, {}),
        ("empty viewer", IMGSHOW, {V: ""}),
        ("no such viewer", IMGSHOW, {V: "/nonexistent/viewer", O: "-x"}),
        ("viewer not on PATH", IMGSHOW, {V: "no-such-viewer-here"}),
        ("viewer not executable", IMGSHOW, {V: "/etc/hostname"}),
    ]

    def test_viewer_that_cannot_start_still_loses_the_file(self):
        for name, cmd, env in self.CANNOT_START:
            with self.subTest(name):
                self.setUp()
                r = self.imgshow([self.file], env, cmd)
                self.assertEqual(r[:2], (b"", b""))
                if EXEC_FAILURE_SEEN:
                    self.assertEqual(r.status, 255)
                self.assertEqual(self.viewer(), {})
                self.assertFalse(os.path.exists(self.file))


@unittest.skipUnless(SECOND_INSTANCE_RUNS, "the kernel cannot run imgshow itself")
class DetachingForm(Launcher):
    def test_returns_at_once_and_the_second_instance_deletes(self):
        # Our pipes reach end of file (run returns) while the viewer runs.
        r = self.imgshow([self.file, "ignored"], {V: FAKE}, seconds=5)
        self.assertEqual(r, (b"", b"", 0))
        self.assertTrue(wait_until(lambda: "sid" in self.viewer()))
        self.assertNotIn("at-end", self.viewer())
        self.assertTrue(os.path.exists(self.file))

        self.assertTrue(wait_until(lambda: not os.path.exists(self.file)))
        rec = self.viewer()
        self.assertEqual(rec["argv"], [FAKE, self.file])
        self.assertEqual(rec["at-end"], b"1")
        self.assertNotEqual(int(rec["sid"]), os.getsid(0))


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
        forms = [[], ["x"]] if SECOND_INSTANCE_RUNS else [[]]
        for name in self.NAMES:
            for form in forms:
                with self.subTest(name=name, detached=bool(form)):
                    self.setUp()
                    file = self.image(name)
                    # Files whose names are parts of it must stay.
                    decoys = {p for p in re.split(r"[^\w.-]+", name)
                              if p and p != name and p != "INJECTED"}
                    decoys |= {name.split("\n")[0] + "x"}
                    for d in decoys:
                        self.image(d)
                    others = set(os.listdir(self.dir)) - {name}
                    r = run(IMGSHOW, [file] + form, env={
                        V: FAKE, O: None, "FAKE_VIEWER_RECORD": self.rec},
                        cwd=self.dir)
                    self.assertEqual(r, (b"", b"", 0))
                    self.assertTrue(wait_until(lambda: not os.path.exists(file)))
                    self.assertEqual(self.viewer()["argv"], [FAKE, file])
                    self.assertEqual(set(os.listdir(self.dir)), others)


if __name__ == "__main__":
    unittest.main()
