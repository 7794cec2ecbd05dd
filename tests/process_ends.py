"""The processes that tests start, and how they end. A process that a signal ends has failed, also
when it printed every line a test reads first: a crash at exit (an engine torn down under its
driver thread, a driver's exit handler in a forked child) comes after the script's last line, and
a check of the output alone passes it. Every process start of the tests goes through these
functions, which refuse a death by a signal unless the test names the signal it expects, and
which wait within the bounds of child_bounds (the process's own processor time and time asleep,
never the wall clock: a busy machine slows a test, never fails it), and which start no Python
program that reads a name it never defines (child_programs);
tests/python/foundation/test_process_starts.py finds starts and waits that bypass them.

The tests folder is on the path of the child interpreters the tests start (PYTHONPATH), so child
scripts import this module too. The program under test of tests/shell is a C++ program that its
tests end with signals of their own; those tests manage it themselves."""
import os
import signal
import subprocess
import sys

import child_bounds

PYTHON = sys.executable


class SignalDeath(AssertionError):
    """A process ended by a signal that the test did not expect."""


def _text(stream):
    if stream is None:
        return ""
    return stream.decode(errors="replace") if isinstance(stream, bytes) else stream


def checked_end(returncode, output="", expect_signal=None):
    """`returncode` (subprocess's, or multiprocessing's exitcode: -N for signal N), once checked:
    SignalDeath when a signal other than `expect_signal` ended the process."""
    if returncode is not None and returncode < 0 and -returncode != expect_signal:
        name = signal.Signals(-returncode).name
        raise SignalDeath(f"the process ended by {name}; its output ends with:\n{output[-3000:]}")
    return returncode


def _check_program(argv, given_names, cwd):
    import child_programs  # here: a child script that only forks and waits does not load pyflakes

    child_programs.check_start(argv, given_names, cwd)


def run(argv, *, expect_signal=None, given_names=(), **kwargs):
    """subprocess.run(argv, **kwargs) within the bounds of child_bounds (no `timeout`:
    child_bounds.ChildHung once the process counts as hung), its end checked (checked_end). A
    Python program is checked before it starts (start)."""
    _check_program(argv, given_names, kwargs.get("cwd"))
    proc = child_bounds.run(argv, **kwargs)
    checked_end(proc.returncode, _text(proc.stdout) + _text(proc.stderr), expect_signal)
    return proc


def run_python(args, *, expect_signal=None, **kwargs):
    """run() of this interpreter with `args` ("-c", source, ...)."""
    return run([PYTHON, *args], expect_signal=expect_signal, **kwargs)


def start(argv, *, given_names=(), **kwargs):
    """subprocess.Popen(argv, **kwargs). Its end, once waited for, goes through
    checked_end(proc.returncode, ...). When `argv` starts a Python program (its "-c" text or its
    script file), the program is checked first: child_programs.UndefinedNames, and nothing
    starts, when it reads a name that it never defines, other than `given_names` (names made
    ready for it, as a module it imports puts into builtins)."""
    _check_program(argv, given_names, kwargs.get("cwd"))
    return subprocess.Popen(argv, **kwargs)


def execv(path, argv):
    """os.execv(path, argv), in a child the caller forked: a Python program is checked first, as
    start() checks it."""
    _check_program([path, *argv[1:]], (), None)
    os.execv(path, argv)


def finish(proc, expect_signal=None):
    """proc.communicate() within the bounds of child_bounds, then its end checked: (returncode,
    stdout, stderr)."""
    out, err = child_bounds.communicate(proc)
    checked_end(proc.returncode, _text(out) + _text(err), expect_signal)
    return proc.returncode, out, err


def stop(pid):
    """Stops process `pid` from outside (SIGSTOP), as a busy machine keeps a process from a
    processor; SIGCONT lets it go on. Only a process that leads a session of its own (started
    with start_new_session=True): when an exit leaves a process group without a parent in its
    session (the shell that started the test run in the background ends, say), the kernel hangs up
    every process of that group if one of them is stopped, and the stopped process dies of SIGHUP
    instead of waiting. Such a process may stop itself through this too."""
    assert os.getsid(pid) == pid, f"process {pid} does not lead a session of its own"
    os.kill(pid, signal.SIGSTOP)


def fork():
    """os.fork(), with Python's standard streams flushed first so that the child repeats nothing
    of the parent's output."""
    sys.stdout.flush()
    sys.stderr.flush()
    return os.fork()


def start_forked_process(target, args=()):
    """A started process of multiprocessing's fork start method running target(*args). Its end,
    once joined, goes through checked_end(process.exitcode)."""
    import multiprocessing  # here: a child script that only forks does not load it

    process = multiprocessing.get_context("fork").Process(target=target, args=args)
    process.start()
    return process


def exit_code(status):
    """The end in a wait status of os.waitpid, unchecked: the exit code, or -N for signal N."""
    return os.waitstatus_to_exitcode(status)


def described_code(code):
    """An exit code (-N for signal N) as harnesses print an end: "exit(N)", or the signal's name
    ("SIGSEGV")."""
    return signal.Signals(-code).name if code < 0 else f"exit({code})"


def described(status):
    """A wait status of os.waitpid as harnesses print an end (described_code)."""
    return described_code(exit_code(status))


def poll(pid):
    """The wait status of child `pid` once it has ended, else None (it goes on)."""
    done, status = os.waitpid(pid, os.WNOHANG)
    return status if done else None


def wait(pid):
    """Waits for child `pid` to end; its wait status."""
    return os.waitpid(pid, 0)[1]


def wait_while_working(pid):
    """Waits for child `pid`: its wait status, or None when it counted as hung within the bounds
    of child_bounds (it is killed then). A child that a busy machine merely slows is waited for
    however long it takes."""
    return child_bounds.wait_pid(pid)


def join_while_working(process):
    """Joins a started multiprocessing Process as wait_while_working waits: its exit code (-N for
    signal N, unchecked), or None when it counted as hung (it is killed and joined then)."""
    return child_bounds.join(process)


def forkpty():
    """os.forkpty() (pid, fd of the terminal's parent side), with Python's standard streams flushed
    first, as fork()."""
    sys.stdout.flush()
    sys.stderr.flush()
    return os.forkpty()
