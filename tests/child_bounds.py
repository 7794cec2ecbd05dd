"""Child processes of the tests, bounded by what they do themselves, never by the wall clock.

A child (with everything it forked) counts as hung once one of its processes has used more than
`cpu_seconds` of processor time (it spins), or once every thread of all of them has been asleep,
waiting on something, for `asleep_seconds` in all (it waits on something that never comes: a lock
held by a thread that is gone, a child that hangs). A child that a busy machine keeps waiting for
a processor has a runnable thread and uses little processor time: it counts for neither, however
long it takes, so a test fails only on a fault of the child. Nor does the processor time its
other threads use while one of its threads waits for a processor (a kernel may keep one waiting
for minutes beside a busy process of another session): they may be spinning until that thread
goes on, as a loop beside a fork or daemon threads beside the exit do; but only up to twice the
processor bound (STARVED_FORGIVEN_BOUNDS), as a child cannot be told from one that spins for good
beside a thread of its own that its spin keeps off the processor. The display server the child
draws on (DISPLAY) is not in its tree, but a child waiting for it waits on the machine, not on
itself: while the server (or a program it started) is at work or waits for a processor, the child
does not count as asleep. A server that is asleep, or stopped, makes no progress that the machine
keeps from it: the child waiting for it counts as asleep.

    run(args, **popen_arguments)   as subprocess.run without `timeout`: the CompletedProcess, or
                                   ChildHung once the child counts as hung (it is killed then,
                                   with everything it started)
    communicate(process)           the same for a started subprocess.Popen
    wait_pid(pid)                  waits for a child forked by this process: its wait status, or
                                   None once it counts as hung (it is killed then). Half the time
                                   asleep by default: a process that run() bounds names its own
                                   hung child before it counts as hung itself
    join(process)                  the same for a multiprocessing Process: its exit code, or None
    Watch(pid)                     the bound itself, for a caller with a waiting loop of its own;
                                   with also=(pids) over processes that work together
    wait_until(predicate, watch)   polls predicate() until it holds, or until the watched
                                   processes count as hung: the bound of a wait for something
                                   that those processes are to do
    wait_in_this_process(predicate)
                                   the same for what another thread of this process is to do (a
                                   thread the test started, an engine's worker): this process
                                   counts as hung once every thread but the waiting one has been
                                   asleep for the bound
    set_while_alive(event, thread) in a child program, waits for a thread of its own to set an
                                   event, with no limit of its own (the test bounds the child):
                                   whether it was set, False once the thread ended without it

The bounds are generous: far longer than any test's child waits or computes, even slowed down.
The tests start and wait for their processes through process_ends, which uses these bounds."""
import io
import os
import signal
import socket
import struct
import subprocess
import threading
import time

# Time every thread of a child may spend asleep in all: longer than any wait a test's child makes
# on purpose (a fork waits 10 s at most for another thread's work, an exit 10 s).
ASLEEP_SECONDS = 120.0
# Processor time any one process of a child may use: more than the longest test uses many times
# over.
CPU_SECONDS = 900.0
POLL_SECONDS = 0.1
# A thread kept waiting for a processor: runnable at both ends of a poll, it ran for less than this
# share of it (a busy thread sharing a processor with a few others runs for a good part of it).
# That poll's processor time does not count, up to this many times the processor bound for each
# process; past that it counts: a tree that spins beside a thread of its own, which the spin keeps
# off the processor, counts as spinning once a process of it has used (1 + this) times the bound.
STARVED_RUN_SHARE = 0.05
STARVED_FORGIVEN_BOUNDS = 2

# States of a thread that waits (/proc/<pid>/task/<tid>/stat): asleep, in the disk's wait, a
# zombie or dead. Running or runnable (R) and stopped from outside (T, t) are not the child
# waiting on itself. A display server the child waits for is at work only while running or
# runnable: stopped, it makes no progress that a busy machine explains.
_ASLEEP_STATES = frozenset("SDZXI")
_AT_WORK_STATE = "R"

# Where each poll of a bound in this process (Watch.hung) is counted, for a watch of this process
# from outside: pytest_bounds counts no time of pytest's process while a test waits within a bound
# of its own. An unsigned 64-bit counter in shared memory (a memoryview of format "Q"), or None.
poll_counter = None


def processors():
    """The processors this process may run on: its affinity, which a run under taskset or in a
    CPU set narrows, where os.cpu_count() still counts every processor of the machine. Children
    run at once beyond these would share them, and their bounds would count the wait as work."""
    return len(os.sched_getaffinity(0))

class ChildHung(AssertionError):
    """A child that counted as hung; carries what it wrote until it was killed."""

    def __init__(self, why, stdout=None, stderr=None):
        self.why, self.stdout, self.stderr = why, stdout, stderr
        super().__init__(f"the child {why}\n{_text(stdout)}{_text(stderr)}")


def _text(output):
    if output is None:
        return ""
    return output if isinstance(output, str) else output.decode(errors="replace")


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:  # gone meanwhile
        return None


def children(pid):
    """The processes that process `pid` forked and that are still its children."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []
    return [int(child) for thread in threads
            for child in (_read(f"/proc/{pid}/task/{thread}/children") or "").split()]


def _tree(pid):
    """`pid` and every process it forked that is still its descendant."""
    found, todo = [], [pid]
    while todo:
        process = todo.pop()
        found.append(process)
        todo.extend(children(process))
    return found


def _threads(pid):
    """The thread ids of process `pid` (None once it is gone), but the thread that asks: it is
    running for the sample alone."""
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None
    sampling = str(threading.get_native_id()) if pid == os.getpid() else None
    return [thread for thread in threads if thread != sampling]


def _process_sample(pid):
    """(processor seconds of the process, whether every thread of it is asleep, {thread:
    nanoseconds it has run} of its threads that are runnable or running, whether a thread of it is
    runnable or running), or None once it is gone.
    The thread that samples is running for the sample alone: a process that watches a tree it
    belongs to (a helper watching the program that started it) counts by its other threads."""
    stat = _read(f"/proc/{pid}/stat")
    if stat is None:
        return None
    fields = stat.rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime
    threads = _threads(pid)
    if threads is None:
        return None
    asleep, runnable, at_work = True, {}, False
    for thread in threads:
        stat = _read(f"/proc/{pid}/task/{thread}/stat")
        state = None if stat is None else stat.rsplit(")", 1)[1].split()[0]
        if state is not None and state not in _ASLEEP_STATES:
            asleep = False
        if state == _AT_WORK_STATE:
            at_work = True
            times = _read(f"/proc/{pid}/task/{thread}/schedstat")
            if times:
                runnable[(pid, thread)] = int(times.split()[0])
    return cpu, asleep, runnable, at_work


def _display_of(pid):
    """The DISPLAY process `pid` was started with, else this process's; None while its
    environment is not there yet (an exec under way: the process that started it goes on before
    the new program's environment is set up)."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            environment = f.read()
    except OSError:
        return os.environ.get("DISPLAY", "")
    if not environment:
        return None
    for entry in environment.split(b"\0"):
        if entry.startswith(b"DISPLAY="):
            return entry[len(b"DISPLAY="):].decode(errors="replace")
    return os.environ.get("DISPLAY", "")


def display_server(display):
    """The pid of the X server of `display` (":N", ":N.S", "unix:N") on this machine, or None: the
    credentials of the peer of a connection to its socket, which the server need not answer (a
    server started with -displayfd keeps no lock file)."""
    host, _, number = display.partition(":")
    number = number.split(".")[0]
    if host not in ("", "unix") or not number.isdigit():
        return None
    for address in (f"\0/tmp/.X11-unix/X{number}", f"/tmp/.X11-unix/X{number}"):
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
                connection.setblocking(False)  # a server whose queue is full is not waited for
                connection.connect(address)
                credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                                    struct.calcsize("3i"))
        except OSError:
            continue
        return struct.unpack("3i", credentials)[0]
    return None


def _at_work(pid):
    """Whether process `pid`, or one it started (the X server's keymap compiler, for one), has a
    thread that is running or waits for a processor (runnable). One that is stopped makes no
    progress: a child waiting for it waits for good."""
    if pid is None:
        return False
    for process in _tree(pid):
        sample = _process_sample(process)
        if sample is not None and sample[3]:
            return True
    return False


class Watch:
    """The bound of one child from now on (its processor time counts from here): call hung()
    between waits for it. `also` names more processes that work with it (the session bus it
    talks on, say): with their trees and display servers they count as the child's, so that the
    child counts as asleep only while all of them are."""

    def __init__(self, pid, asleep_seconds=ASLEEP_SECONDS, cpu_seconds=CPU_SECONDS, also=()):
        self.pid = pid
        self.also = tuple(also)
        self.asleep_seconds = asleep_seconds
        self.cpu_seconds = cpu_seconds
        self.asleep = 0.0
        self.last = time.monotonic()
        self.displays = set()  # the display servers of the child and of `also`
        self.display_users = [pid, *self.also]  # those whose display is not known yet
        self._find_displays()
        self.used_last = {}  # processor time of each process at the last poll
        self.used = {}  # processor time of each process that counts
        self.forgiven = {}  # and that did not, while a thread of the child starved
        self.runnable = {}  # runnable threads at the last poll: the time each had run
        for process in self._processes():
            sample = _process_sample(process)
            if sample is not None:
                self.used_last[process] = sample[0]
                self.runnable.update(sample[2])

    def _find_displays(self):
        for process in list(self.display_users):
            display = _display_of(process)
            if display is not None:
                self.display_users.remove(process)
                self.displays.add(display_server(display))

    def _processes(self):
        return [process for root in (self.pid, *self.also) for process in _tree(root)]

    def hung(self, counts=True):
        """Why the child counts as hung (a sentence), or None. With counts=False the processes are
        sampled, but the time since the last poll counts neither as processor time nor asleep: for
        a watch from outside of a process that meanwhile waits within a bound of its own."""
        if poll_counter is not None and counts:
            poll_counter[0] += 1
        now = time.monotonic()
        since, self.last = now - self.last, now
        samples, all_asleep, starved, runnable = {}, True, False, {}
        for process in self._processes():
            sample = _process_sample(process)
            if sample is None:
                continue
            samples[process] = sample[0]
            all_asleep = all_asleep and sample[1]
            runnable.update(sample[2])
        for thread, ran in runnable.items():
            if thread in self.runnable:
                starved |= ran - self.runnable[thread] < STARVED_RUN_SHARE * since * 1e9
        self.runnable = runnable
        for process, cpu in samples.items():
            spent = cpu - self.used_last.get(process, 0.0)
            self.used_last[process] = cpu
            if not counts:
                continue
            if starved:
                forgiven = self.forgiven.get(process, 0.0)
                forgive = min(spent, STARVED_FORGIVEN_BOUNDS * self.cpu_seconds - forgiven)
                if forgive > 0:
                    self.forgiven[process] = forgiven + forgive
                    spent -= forgive
            self.used[process] = self.used.get(process, 0.0) + spent
        most_cpu = max(self.used.values(), default=0.0)
        if most_cpu > self.cpu_seconds:
            process = max(self.used, key=self.used.get)
            forgiven = self.forgiven.get(process, 0.0)
            beside = (f" (and {forgiven:.0f} s more while a thread of it waited for a processor)"
                      if forgiven else "")
            return f"used {most_cpu:.0f} s of processor time without ending{beside}"
        if self.display_users:
            self._find_displays()
        if counts and all_asleep and not any(_at_work(display) for display in self.displays):
            self.asleep += since
            if self.asleep > self.asleep_seconds:
                return (f"had no end after {self.asleep:.0f} s with every thread asleep "
                        f"({most_cpu:.1f} s of processor time used)")
        return None


def wait_until(predicate, watch):
    """Polls predicate() until it holds, and returns its value; once `watch` counts as hung
    first (the processes that were to make it hold stopped working), predicate()'s value then,
    false unless they did it at the last moment. The processes may take as long as a busy
    machine makes them."""
    while True:
        value = predicate()
        if value:
            return value
        if watch.hung():
            return predicate()
        time.sleep(POLL_SECONDS)


def wait_in_this_process(predicate, asleep_seconds=ASLEEP_SECONDS, cpu_seconds=CPU_SECONDS):
    """wait_until(predicate) for what another thread of this process is to do, bounded by this
    process's own time (with what it started) instead of the wall clock. The waiting thread polls,
    so it does not count: the process counts as asleep only while every other thread is."""
    return wait_until(predicate, Watch(os.getpid(), asleep_seconds, cpu_seconds))


def set_while_alive(event, thread):
    """Waits for `event`, however long a busy machine keeps `thread` from setting it: whether it
    was set (False once the thread has ended without setting it). For a child program, which the
    test bounds by its own time: the wait has no limit of its own."""
    while not event.wait(POLL_SECONDS):
        if not thread.is_alive():
            return event.is_set()
    return True


def _kill_tree(pid):
    for process in _tree(pid):
        try:
            os.kill(process, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass


def wait_pid(pid, asleep_seconds=ASLEEP_SECONDS / 2, cpu_seconds=CPU_SECONDS):
    """Waits for child `pid` of this process: its wait status, or None when it counted as hung
    (it and what it forked are killed, and it is reaped)."""
    watch = Watch(pid, asleep_seconds, cpu_seconds)
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        if watch.hung():
            _kill_tree(pid)
            os.waitpid(pid, 0)
            return None
        time.sleep(POLL_SECONDS)


def join(process, asleep_seconds=ASLEEP_SECONDS / 2, cpu_seconds=CPU_SECONDS):
    """Joins a started multiprocessing Process as wait_pid waits for a child: its exit code, or
    None when it counted as hung (it and what it forked are killed, and it is joined)."""
    watch = Watch(process.pid, asleep_seconds, cpu_seconds)
    while process.exitcode is None:
        if watch.hung():
            _kill_tree(process.pid)
            process.join()
            return None
        process.join(POLL_SECONDS)
    return process.exitcode


def communicate(process, input=None, asleep_seconds=ASLEEP_SECONDS, cpu_seconds=CPU_SECONDS):
    """process.communicate(input) of a started subprocess.Popen, bounded as above instead of by a
    timeout: (stdout, stderr), or ChildHung once the process counts as hung (it and what it
    forked are killed then)."""
    watch = Watch(process.pid, asleep_seconds, cpu_seconds)
    try:
        while True:
            try:
                return process.communicate(input, timeout=POLL_SECONDS)
            except subprocess.TimeoutExpired:
                input = None  # handed over with the first call
            why = watch.hung()
            if why:
                _kill_tree(process.pid)
                _kill_session(process.pid)
                stdout, stderr = _output_of_ended(process)
                raise ChildHung(why, stdout, stderr)
    finally:
        if process.poll() is None:
            process.kill()
            _output_of_ended(process)


def _kill_session(pid):
    """Kills the process group of the session that process `pid` leads, if it leads one: its
    processes that have left its tree (their parent ended) are still in it."""
    try:
        if os.getsid(pid) == pid:
            os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass


def _output_of_ended(process):
    """(stdout, stderr) that a killed process left in its pipes, once it is reaped: read to their
    end, or, while a process outside its tree still holds them (one in a session of its own),
    what is there now. Its output is all written by then: a wait for the other holder could be
    endless."""
    process.wait()
    try:
        return process.communicate(timeout=POLL_SECONDS)
    except subprocess.TimeoutExpired as partial:
        # Bytes as read, also from a process started with text=True.
        output = [data.decode(pipe.encoding, pipe.errors)
                  if isinstance(data, bytes) and isinstance(pipe, io.TextIOBase) else data
                  for data, pipe in ((partial.stdout, process.stdout),
                                     (partial.stderr, process.stderr))]
        for pipe in (process.stdin, process.stdout, process.stderr):
            if pipe:
                pipe.close()
        return tuple(output)


def run(args, *, input=None, capture_output=False, check=False, asleep_seconds=ASLEEP_SECONDS,
        cpu_seconds=CPU_SECONDS, **popen_arguments):
    """subprocess.run(args, ...) bounded as above instead of by `timeout`. The process runs in a
    session of its own, which is killed once it has ended (nothing it started outlives it) or
    counts as hung (then ChildHung is raised)."""
    if capture_output:
        popen_arguments.setdefault("stdout", subprocess.PIPE)
        popen_arguments.setdefault("stderr", subprocess.PIPE)
    if input is not None:
        popen_arguments["stdin"] = subprocess.PIPE
    process = subprocess.Popen(args, start_new_session=True, **popen_arguments)
    try:
        stdout, stderr = communicate(process, input, asleep_seconds, cpu_seconds)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
    done = subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)
    if check:
        done.check_returncode()
    return done
