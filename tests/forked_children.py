"""Forked children of a child interpreter, each waited for within the bounds of child_bounds.

`FORK` is child source defining `in_forked_child(name, body)`: it forks, runs body() in the
child, which then ends the way a program ends normally (sys.exit), and prints one line
"forked <name> <outcome>" in the parent: the child's exit code, or "hung" when it counted as hung
(it spun, or waited on something that never came: it is killed then, so a hang fails a test
instead of blocking it; a child that a busy machine merely slows never counts as hung). The child
never outlives the interpreter that forked it. `forked_outcomes` reads those lines back. The
interpreter needs the tests folder on its path (child_bounds)."""

FORK = """
import ctypes as _ctypes
import os as _os
import signal as _signal
import sys as _sys
import traceback as _traceback

from child_bounds import wait_pid as _wait_pid

_PR_SET_PDEATHSIG = 1


def in_forked_child(name, body):
    _sys.stdout.flush()
    _sys.stderr.flush()
    parent = _os.getpid()
    pid = _os.fork()
    if pid == 0:
        _ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, _signal.SIGKILL)
        if _os.getppid() != parent:
            _os._exit(127)
        code = 0
        try:
            body()
        except Exception:
            _traceback.print_exc()
            code = 1
        _sys.stdout.flush()
        _sys.exit(code)
    status = _wait_pid(pid)
    outcome = "hung" if status is None else _os.waitstatus_to_exitcode(status)
    print("forked", name, outcome, flush=True)
"""


def forked_outcomes(output):
    """{name: outcome} of the lines `in_forked_child` printed: the exit code as an int, or
    "hung"."""
    found = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "forked":
            found[parts[1]] = int(parts[2]) if parts[2].lstrip("-").isdigit() else parts[2]
    return found
