# SPDX-License-Identifier: ISC
"""Runs a built program as a process, so that a test case fits on one line:
arguments, environment and standard input in; output, errors and status out.
"""

import os
import shutil
import subprocess
from typing import NamedTuple


class Result(NamedTuple):
    out: bytes
    err: bytes
    status: int


def emulator():
    """The emulator that runs the programs of a cross build, or []."""
    words = os.environ.get("EMULATOR", "").split()
    # By its full path, so that a test may run the program with its own PATH.
    return [shutil.which(words[0]) or words[0]] + words[1:] if words else []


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
    be "closed".  preexec runs in the child before the program does."""
    full_env = environment(env)
    out = subprocess.PIPE
    if stdout == "closed":
        given = preexec
        preexec = lambda: (given and given(), os.close(1))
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
