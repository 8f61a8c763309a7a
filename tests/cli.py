# SPDX-License-Identifier: ISC
"""Runs a built program as a process, so that a test case fits on one line:
arguments, environment and standard input in; output, errors and status out.
"""

import os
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


def text(s):
    """s as a program writes it in the C runtime's text mode: with CR LF
    line ends on Windows."""
    return s.replace(b"\n", b"\r\n") if windows() else s


def emulator():
    """The emulator that runs the programs of a cross build, or []."""
    return os.environ.get("EMULATOR", "").split()


def program(var):
    """The command that runs the program whose path is in variable var."""
    return emulator() + [os.environ[var]]


def kernel_runs(path):
    """Whether this machine's kernel runs the program file itself, as it
    does not a cross build's without an emulator registered for it."""
    try:
        subprocess.run([path], capture_output=True, timeout=30)
        return True
    except OSError:
        return False


def run(cmd, args=(), env=None, stdin=b"", stdout=None, timeout=60, cwd=None):
    """Runs cmd with args.  env adds variables to ours (a value of None
    removes one).  stdout may name a file to write to instead of a pipe, or
    be "closed"."""
    full_env = dict(os.environ)
    for k, v in (env or {}).items():
        if v is None:
            full_env.pop(k, None)
        else:
            full_env[k] = v

    preexec = None
    out = subprocess.PIPE
    if stdout == "closed":
        preexec = lambda: os.close(1)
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
