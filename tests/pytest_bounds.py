"""pytest's own process, bounded by its own time as the tests' children are (child_bounds), never by
the wall clock: a test that hangs in pytest's process (a call of the product that never returns on
a thread of the test) ends the run, named, instead of holding it for good. tests/conftest.py loads
this plugin; `pytest -p pytest_bounds` loads it elsewhere.

A helper process watches pytest's process with what it started (child_bounds.Watch), from the start
of each test on. The test counts as hung once every thread of them has been asleep for the bound
in all (120 s, --test-asleep-seconds), or once one process of them has used the processor bound
(900 s, --test-cpu-seconds) in the test. Time in which the test waits within a bound of its own
counts for neither (a poll of a child_bounds.Watch in pytest's process: a wait for a child, or
child_bounds.wait_in_this_process), as that bound covers what the test waits for: a test waiting
for a child that sleeps is failed by the child's bound, not by this one.

A hung test ends the run: the helper prints a line as pytest names a failed test ("FAILED <test> -
<why>"), faulthandler prints the stack of every thread of pytest's process, and that process ends
by the signal (DUMP_SIGNAL, SIGUSR2); then the helper kills whatever the process had started. The
helper is a process of its own so that it also catches a call that never returns while holding the
interpreter lock, which a thread of pytest's process would wait for in vain."""
import faulthandler
import mmap
import os
import signal
import struct
import subprocess
import sys
import tempfile
import time

import child_bounds
import process_ends

# The signal at which faulthandler prints every thread's stack in pytest's process, which it ends
# then (the default action, to which the handler passes the signal on).
DUMP_SIGNAL = signal.SIGUSR2
# How often the helper polls: a poll's interval, not a bound.
POLL_SECONDS = 0.5
# Shared between pytest's process and the helper: the count of polls of a bound in pytest's process
# (child_bounds.poll_counter), the serial number of the test under way, its name's length, its name.
_HEADER = struct.Struct("QQI")
_SIZE = 4096
_NAME_SIZE = _SIZE - _HEADER.size


def pytest_addoption(parser):
    group = parser.getgroup("pytest_bounds", "the bounds of a test in pytest's own process")
    group.addoption("--test-asleep-seconds", type=float, default=child_bounds.ASLEEP_SECONDS,
                    help="time every thread of pytest's process (and what it started) may spend "
                         "asleep in one test, outside waits bounded by a bound of their own")
    group.addoption("--test-cpu-seconds", type=float, default=child_bounds.CPU_SECONDS,
                    help="processor time any one of those processes may use in one test")


class _Bound:
    def __init__(self, config):
        try:
            stderr = sys.stderr.fileno()
        except (AttributeError, OSError, ValueError):
            stderr = sys.__stderr__.fileno()
        # pytest captures no output while it configures: this is the run's own stderr.
        self.stderr = open(os.dup(stderr), "w")
        faulthandler.register(DUMP_SIGNAL, file=self.stderr, all_threads=True, chain=True)
        self.file = tempfile.TemporaryFile()
        self.file.truncate(_SIZE)
        self.shared = mmap.mmap(self.file.fileno(), _SIZE)
        self.counters = memoryview(self.shared)[:16].cast("Q")
        self.serial = 0
        self.name("(collection)")
        self.polls = child_bounds.poll_counter = self.counters[0:1]
        self.helper = process_ends.start(
            [sys.executable, os.path.abspath(__file__), str(os.getpid()),
             str(self.file.fileno()), str(config.getoption("test_asleep_seconds")),
             str(config.getoption("test_cpu_seconds"))],
            pass_fds=(self.file.fileno(),), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=self.stderr)

    def name(self, name):
        """The test under way from now on; the helper's bound of it starts afresh."""
        data = name.encode(errors="replace")[:_NAME_SIZE]
        self.shared[_HEADER.size:_HEADER.size + len(data)] = data
        struct.pack_into("I", self.shared, 16, len(data))
        self.serial += 1
        self.counters[1] = self.serial

    def close(self):
        child_bounds.poll_counter = None
        self.helper.kill()
        process_ends.finish(self.helper, expect_signal=signal.SIGKILL)
        faulthandler.unregister(DUMP_SIGNAL)
        self.polls.release()
        self.counters.release()
        self.shared.close()
        self.file.close()
        self.stderr.close()


_bound = None


def pytest_configure(config):
    global _bound
    _bound = _Bound(config)


def pytest_unconfigure(config):
    global _bound
    if _bound is not None:
        _bound.close()
        _bound = None


def pytest_runtest_protocol(item, nextitem):
    _bound.name(item.nodeid)


def pytest_sessionfinish(session, exitstatus):
    _bound.name("(the session's end)")


# ---------------------------------------------------------------------------------------------
# The helper


def _read_name(shared):
    length = struct.unpack_from("I", shared, 16)[0]
    return shared[_HEADER.size:_HEADER.size + length].decode(errors="replace")


def _end(pid, name, why):
    """Ends pytest's process `pid`, hung in test `name`: names the test, has faulthandler print
    every thread's stack and the signal end the process, then kills what it started."""
    started = [process for process in child_bounds._tree(pid) if process not in (pid, os.getpid())]
    print(f"\nFAILED {name} - hung in pytest's own process: it {why}; the stack of each of its "
          f"threads follows, and the run ends", file=sys.stderr, flush=True)
    os.kill(pid, DUMP_SIGNAL)
    # The process ends as the handler passes the signal on; one that went on all the same (the
    # signal ignored) is killed once it counts as hung again.
    watch = child_bounds.Watch(pid, 10, 10)
    while os.getppid() == pid and not watch.hung():
        time.sleep(child_bounds.POLL_SECONDS)
    if os.getppid() == pid:
        os.kill(pid, signal.SIGKILL)
    for process in started:
        for kill in (os.killpg, os.kill):  # its session, if it leads one, and itself
            try:
                kill(process, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


def main(pid, fd, asleep_seconds, cpu_seconds):
    """Watches pytest's process `pid`, its parent, until that process ends or a test counts as
    hung."""
    shared = mmap.mmap(fd, _SIZE)
    counters = memoryview(shared)[:16].cast("Q")
    serial = polls = watch = None
    while os.getppid() == pid:
        if counters[1] != serial:
            serial, polls = counters[1], counters[0]
            watch = child_bounds.Watch(pid, asleep_seconds, cpu_seconds)
        else:
            waited_within_bounds = counters[0] != polls
            polls = counters[0]
            why = watch.hung(counts=not waited_within_bounds)
            if why:
                _end(pid, _read_name(shared), why)
                return
        time.sleep(POLL_SECONDS)


if __name__ == "__main__":
    main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]))
