"""child_bounds: a child with what it forked is bounded by its own use of time. (The bounds of a
single process, spinning, asleep and held off the processor, are the hostile harness's runner's
test, tests/python/hostile/test_hostile_shapes.py.)"""
import os
import select
import signal
import subprocess
import sys
import threading

import pytest

import child_bounds
import process_ends
import pytest_bounds

# Forks a grandchild that works for a second of processor time, or sleeps for good; the child
# waits for it.
CHILD = """
import os
import sys
import time

import process_ends

print("started", flush=True)
pid = process_ends.fork()
if pid == 0:
    if sys.argv[1] == "works":
        end = time.process_time() + 1
        while time.process_time() < end:
            pass
    else:
        time.sleep(3600)
    os._exit(0)
process_ends.wait(pid)
"""


def run(grandchild):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    return process_ends.run([sys.executable, "-c", CHILD, grandchild], env=env,
                            capture_output=True, text=True, asleep_seconds=2, cpu_seconds=30)


def test_a_child_waiting_for_a_working_grandchild_is_not_hung():
    assert run("works").returncode == 0


def test_a_child_whose_grandchild_sleeps_for_good_is_hung_and_ends_with_it():
    with pytest.raises(child_bounds.ChildHung) as hung:
        run("sleeps")
    assert "with every thread asleep" in hung.value.why
    assert hung.value.stdout == "started\n"


# A hung child whose output a process outside its tree still holds: one its parent left behind
# (still in the child's session), or one in a session of its own. Either way the bound ends the
# wait, with what the child wrote, instead of waiting for the holder to close its output.
@pytest.mark.parametrize("left", ["in the session", "in a session of its own"])
def test_a_hung_child_ends_while_a_process_outside_its_tree_holds_its_output(left):
    start = "sleep 3600" if left == "in the session" else "setsid sleep 3600"
    script = f"({start} & echo $!); echo started; sleep 3600"
    leftover = None
    try:
        with pytest.raises(child_bounds.ChildHung) as hung:
            process_ends.run(["/bin/sh", "-c", script], capture_output=True, text=True,
                             asleep_seconds=2)
        leftover, started = hung.value.stdout.split()
        assert started == "started"
        if left == "in the session":
            assert child_bounds.wait_in_this_process(lambda: _ended(int(leftover)))
    finally:
        if leftover is not None and not _ended(int(leftover)):
            os.kill(int(leftover), signal.SIGKILL)


def _ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in "ZX"
    except OSError:
        return True


# A stand-in for a display server: listens on the socket of display N (in the abstract
# namespace, so no file is left behind), and sleeps or works.
SERVER = """
import socket
import sys
import time

server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind("\\0/tmp/.X11-unix/X" + sys.argv[1])
server.listen()
print("listening", flush=True)
if sys.argv[2] == "works":
    while True:
        pass
time.sleep(3600)
"""


@pytest.fixture
def display_server(request):
    """A display number no server of this machine uses, served by a stand-in that sleeps or works
    (request.param): (DISPLAY, the stand-in's process)."""
    for number in range(900, 1000):
        server = process_ends.start([sys.executable, "-c", SERVER, str(number), request.param],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            if server.stdout.readline() == "listening\n":
                yield f":{number}", server
                return
        finally:
            server.kill()
            server.wait()
            server.stdout.close()
    pytest.skip("no free display number")


@pytest.mark.parametrize("display_server, hung", [("works", False), ("sleeps", True)],
                         indirect=["display_server"])
def test_a_child_waiting_on_its_display_counts_as_asleep_unless_the_server_is_at_work(
        display_server, hung):
    # The child sleeps 4 s, as one waits for a display server that is busy with other clients, or
    # that a busy machine keeps waiting for a processor (runnable alike); with a server that is
    # idle too, the wait is the child's own.
    display, _ = display_server
    args = [sys.executable, "-c", "import time; time.sleep(4)"]
    env = dict(os.environ, DISPLAY=display)
    if hung:
        with pytest.raises(child_bounds.ChildHung):
            process_ends.run(args, env=env, asleep_seconds=2)
    else:
        assert process_ends.run(args, env=env, asleep_seconds=2).returncode == 0


def _line(fd, watch):
    """The first line on `fd`, waited for while its writer works (`watch`); what was there once
    the writer counts as hung or ended."""
    data = b""
    while not data.endswith(b"\n"):
        if select.select([fd], [], [], child_bounds.POLL_SECONDS)[0]:
            chunk = os.read(fd, 64)
            if not chunk:
                break
            data += chunk
        elif watch.hung():
            break
    return data.decode()


@pytest.fixture
def stopped_display():
    """A display server of its own (Xvfb, on a display number it picks), stopped from outside (as
    a debugger or job control stops one): its DISPLAY. A stopped server makes no progress."""
    read, write = os.pipe()
    server = process_ends.start(
        ["Xvfb", "-displayfd", str(write), "-screen", "0", "64x64x24", "-nolisten", "tcp"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)  # stopped by the test
    os.close(write)
    try:
        number = _line(read, child_bounds.Watch(server.pid, 30)).strip()
        assert number.isdigit(), f"Xvfb named no display: {number!r}"
        process_ends.stop(server.pid)
        yield f":{number}"
    finally:
        os.close(read)
        # Asked to end while stopped, then let go on: it ends as it ends by itself, its socket
        # and lock file removed.
        server.terminate()
        os.kill(server.pid, signal.SIGCONT)
        process_ends.finish(server, expect_signal=signal.SIGTERM)


def test_a_child_waiting_on_a_stopped_display_server_counts_as_asleep(stopped_display):
    # xdpyinfo connects (the kernel takes the connection for the stopped server) and waits for the
    # server's answer, which never comes.
    with pytest.raises(child_bounds.ChildHung) as hung:
        process_ends.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=stopped_display),
                         capture_output=True, text=True, asleep_seconds=3, cpu_seconds=3)
    assert "with every thread asleep" in hung.value.why


def test_a_tree_spinning_beside_a_process_its_spin_starves_counts_as_spinning():
    # On one processor, beside a spin at the lowest priority that gets little of it (a thread kept
    # waiting for a processor in every poll): the spin's processor time is forgiven up to twice
    # the bound, and counts past that.
    spins = "nice -n 19 sh -c 'while :; do :; done' & while :; do :; done"
    one = {min(os.sched_getaffinity(0))}
    with pytest.raises(child_bounds.ChildHung) as hung:
        process_ends.run(["sh", "-c", spins], preexec_fn=lambda: os.sched_setaffinity(0, one),
                         asleep_seconds=3, cpu_seconds=3)
    assert "s of processor time without ending" in hung.value.why


# Creates the file named by its argument after a moment asleep.
WORKER = "import pathlib, sys, time\ntime.sleep(0.3)\npathlib.Path(sys.argv[1]).touch()"


@pytest.fixture
def worker(tmp_path):
    """A process that is to create a file, stopped from outside for 4 s (as a busy machine keeps
    it waiting for a processor), and a process asleep for good beside it: (worker, sleeper, the
    file). Neither has a display (an empty DISPLAY: without one, the watcher's is taken): the
    display server of the test run, awake with other work, would count as theirs."""
    done = tmp_path / "done"
    env = dict(os.environ, DISPLAY="")
    worker = process_ends.start([sys.executable, "-c", WORKER, str(done)], env=env,
                                start_new_session=True)
    process_ends.stop(worker.pid)
    sleeper = process_ends.start(["sleep", "3600"], env=env)
    resume = threading.Timer(4, os.kill, (worker.pid, signal.SIGCONT))
    resume.start()
    try:
        yield worker, sleeper, done
    finally:
        resume.join()
        sleeper.kill()
        process_ends.finish(sleeper, expect_signal=signal.SIGKILL)
        process_ends.finish(worker)


@pytest.mark.parametrize("watched, comes", [
    ("the worker", True),
    ("a sleeper, with the worker beside it", True),
    ("the sleeper alone", False),
])
def test_a_wait_fails_only_once_the_processes_to_act_have_all_been_asleep(worker, watched, comes):
    # A bound of 2 s: the worker held off the processor for 4 s used none of it, the sleeper all.
    worker, sleeper, done = worker
    watch = {"the worker": lambda: child_bounds.Watch(worker.pid, 2),
             "a sleeper, with the worker beside it":
                 lambda: child_bounds.Watch(sleeper.pid, 2, also=(worker.pid,)),
             "the sleeper alone": lambda: child_bounds.Watch(sleeper.pid, 2)}[watched]()
    assert bool(child_bounds.wait_until(done.exists, watch)) is comes


def test_a_process_watching_a_tree_it_belongs_to_counts_by_its_other_threads():
    # A helper that a program started waits for that program, which waits for it in turn: both
    # asleep but for the helper's own sampling, so its wait gives up.
    waits = ("import os, child_bounds\n"
             "print(child_bounds.wait_until(lambda: False, child_bounds.Watch(os.getppid(), 1)))")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    proc = process_ends.run(["sh", "-c", '"$0" -c "$1"; true', sys.executable, waits], env=env,
                            capture_output=True, text=True, asleep_seconds=10)
    assert proc.stdout == "False\n"


# Tests run by a pytest of their own, bounded by 3 s asleep and 5 s of processor time: two that
# wait longer than 3 s, within their child's bounds or for a thread at work (4 s of processor
# time), then one that hangs in pytest's own process.
HANGS = """
import ctypes
import os
import threading
import time

import process_ends


def test_waits_for_a_child_that_sleeps():
    process_ends.run(["sleep", "4"])


def test_waits_for_a_thread_at_work():
    def work():
        end = time.process_time() + 4
        while time.process_time() < end:
            pass
    thread = threading.Thread(target=work)
    thread.start()
    thread.join()


def test_hangs():
    if os.environ["HANGS"] == "spinning":
        while True:
            pass
    ctypes.PyDLL(None).pause()  # asleep for good, holding the interpreter lock
"""


@pytest.mark.parametrize("hangs, why", [
    ("asleep, holding the interpreter lock", "s with every thread asleep"),
    ("spinning", "s of processor time without ending"),
])
def test_a_test_hung_in_pytests_own_process_ends_the_run_named_with_every_stack(
        tmp_path, hangs, why):
    (tmp_path / "test_hangs.py").write_text(HANGS)
    env = dict(os.environ, HANGS=hangs, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    run = process_ends.run(
        [sys.executable, "-m", "pytest", "-p", "pytest_bounds", "-p", "no:cacheprovider", "-v",
         "--test-asleep-seconds=3", "--test-cpu-seconds=5", "test_hangs.py"],
        cwd=tmp_path, env=env, capture_output=True, text=True,
        expect_signal=pytest_bounds.DUMP_SIGNAL)
    assert run.returncode == -pytest_bounds.DUMP_SIGNAL, run.stdout + run.stderr
    assert "test_waits_for_a_child_that_sleeps PASSED" in run.stdout
    assert "test_waits_for_a_thread_at_work PASSED" in run.stdout
    named = [line for line in run.stderr.splitlines() if line.startswith("FAILED ")]
    assert named and named[0].startswith("FAILED test_hangs.py::test_hangs - "), run.stderr
    assert why in named[0]
    assert 'test_hangs.py", line' in run.stderr  # the hung test's frame, in the stacks
