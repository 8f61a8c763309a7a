# SPDX-License-Identifier: ISC
"""Runs a built program as a process, so that a test case fits on one line:
arguments, environment and standard input in; output, errors and status out.
"""

import os
import pty
import shutil
import subprocess
from typing import NamedTuple


class Result(NamedTuple):
    out: bytes
    err: bytes
    status: int


def windows():
    """Whether the programs are Windows programs, which run under wine here
    through tests/wine.  What wine needs of its caller, apart from what that
    script does for every run: it ignores PATH (WINEPATH is its search
    path), and every wine process holds its stderr open a little while
    after it has ended."""
    return os.environ.get("SYSTEM") == "Windows"


# The file name ending of the target's programs.
EXE = ".exe" if windows() else ""


def windows_path(path):
    """path as a Windows program under wine names it: wine shows the Unix
    root as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def text(s):
    """s as a program writes it in the C runtime's text mode: with CR LF
    line ends on Windows."""
    return s.replace(b"\n", b"\r\n") if windows() else s


def emulator():
    """The emulator that runs the programs of a cross build, or []."""
    words = os.environ.get("EMULATOR", "").split()
    # By its full path, so that a test may run the program with its own PATH.
    return [shutil.which(words[0]) or words[0]] + words[1:] if words else []


def program(var):
    """The command that runs the program whose path is in variable var."""
    return emulator() + [os.environ[var]]


def environment(env):
    """Ours with env's variables added (a value of None removes one)."""
    full = dict(os.environ)
    for k, v in (env or {}).items():
        if v is None:
            full.pop(k, None)
        else:
            full[k] = v
    return full


def run(cmd, args=(), env=None, stdin=b"", stdout=None, timeout=60, cwd=None,
        preexec=None):
    """Runs cmd with args.  env adds variables to ours (a value of None
    removes one).  stdout may name a file to write to instead of a pipe, or
    be "closed", "reader gone" (a pipe nobody reads) or "hung up" (a
    terminal whose other side has closed).  preexec runs in the child before
    the program does."""
    full_env = environment(env)
    out = subprocess.PIPE
    if stdout == "closed":
        given = preexec
        preexec = lambda: (given and given(), os.close(1))
    elif stdout in ("reader gone", "hung up"):
        gone, fd = os.pipe() if stdout == "reader gone" else pty.openpty()
        os.close(gone)
        out = os.fdopen(fd, "wb")
    elif stdout is not None:
        out = open(stdout, "wb")
    try:
        p = subprocess.run(list(cmd) + list(args), input=stdin, stdout=out,
                           stderr=subprocess.PIPE, env=full_env,
                           preexec_fn=preexec, timeout=timeout, cwd=cwd)
    finally:
        if out is not subprocess.PIPE:
            out.close()
    return Result(p.stdout or b"", p.stderr, p.returncode)
