#!/usr/bin/python3
"""Runs one test program (a GoogleTest binary, for ctest) within the bounds of child_bounds: the
program's own processor time and time asleep, never the wall clock, so that a busy machine slows a
test and never fails it. ctest runs every C++ test through it (cmake/KvHelpers.cmake), its listing
of a binary's cases too. The bound covers the program with everything it forked: the children
that a C++ test forks (tests/forked_child.h) and its threads (tests/thread_waits.h) are waited for
without a limit of their own.

    run_within_bounds.py PROGRAM [ARG ...]

Exits with the program's status; once the program counts as hung, or a signal ends it, says so on
stderr and exits 1. The program runs in a session of its own: whatever it started ends with it,
also when this runner is ended (SIGTERM, SIGINT, SIGHUP), at any moment."""
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import child_bounds  # noqa: E402
import process_ends  # noqa: E402


def _end(signum, _frame):
    """Ends the program with everything it started, then this runner. Done here, not by unwinding
    the wait: the signal may come while the program is being started, before the wait that would
    end it has begun, and the program would live on in its session of its own."""
    for child in child_bounds.children(os.getpid()):
        for kill in (os.killpg, os.kill):  # its session (once it has made it), and itself
            try:
                kill(child, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
    os._exit(128 + signum)


def main(argv):
    if not argv:
        print("run_within_bounds.py: no program to run", file=sys.stderr)
        return 2
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, _end)
    try:
        return process_ends.run(argv).returncode
    except (child_bounds.ChildHung, process_ends.SignalDeath) as failure:
        print(f"run_within_bounds.py: {argv[0]}: {failure}", file=sys.stderr)
        return 1
    except OSError as error:  # the program cannot be started
        print(f"run_within_bounds.py: {argv[0]}: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
