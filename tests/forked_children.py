"""Forked children of a child interpreter, each waited for within the bounds of child_bounds.

`FORK` is child source defining `in_forked_child(name, body, forked=None)`: it forks, runs
body() in the child, which then ends the way a program ends normally (sys.exit), calls forked() in
the parent before it waits (a LoopGate's hold, for one), and prints one line
"forked <name> <outcome>" in the parent: the child's exit code (-N for a death by signal N,
which no test expects), or "hung" when it counted as hung (it spun, or waited on something that
never came: it is killed then, so a hang fails a test instead of blocking it; a child that a busy
machine merely slows never counts as hung). The child never outlives the interpreter that
forked it. The child interpreter needs the tests folder on its path (process_ends).
`forked_outcomes` reads those lines back."""

FORK = """
import ctypes as _ctypes
import os as _os
import signal as _signal
import sys as _sys
import traceback as _traceback

import process_ends as _ends

_PR_SET_PDEATHSIG = 1


def in_forked_child(name, body, forked=None):
    parent = _os.getpid()
    pid = _ends.fork()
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
    if forked is not None:
        forked()
    status = _ends.wait_while_working(pid)
    outcome = "hung" if status is None else _ends.exit_code(status)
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
