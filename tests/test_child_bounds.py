"""child_bounds: a child with what it forked is bounded by its own use of time. (The bounds of a
single process, spinning, asleep and held off the processor, are the hostile harness's runner's
test, tests/python/hostile/test_hostile_shapes.py.)"""
import os
import signal
import subprocess
import sys
import threading

import pytest

import child_bounds
import process_ends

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
# namespace, so no file is left behind) and sleeps.
SERVER = """
import socket
import sys
import time

server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind("\\0/tmp/.X11-unix/X" + sys.argv[1])
server.listen()
print("listening", flush=True)
time.sleep(3600)
"""


@pytest.fixture
def display_server():
    """A display number no server of this machine uses, served by a stand-in that sleeps: (DISPLAY,
    the stand-in's process)."""
    for number in range(900, 1000):
        server = process_ends.start([sys.executable, "-c", SERVER, str(number)],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    start_new_session=True)  # stopped by a test
        try:
            if server.stdout.readline() == "listening\n":
                yield f":{number}", server
                return
        finally:
            server.kill()
            server.wait()
            server.stdout.close()
    pytest.skip("no free display number")


@pytest.mark.parametrize("server", ["held off the processor", "asleep"])
def test_a_child_waiting_on_its_display_counts_as_asleep_only_while_the_server_is(
        display_server, server):
    # The child sleeps 4 s, as one waits for a display server that a busy machine keeps waiting
    # for a processor (here: stopped from outside); with a server that is idle too, the wait is
    # the child's own.
    display, process = display_server
    if server == "held off the processor":
        process_ends.stop(process.pid)
    args = [sys.executable, "-c", "import time; time.sleep(4)"]
    env = dict(os.environ, DISPLAY=display)
    if server == "asleep":
        with pytest.raises(child_bounds.ChildHung):
            process_ends.run(args, env=env, asleep_seconds=2)
    else:
        assert process_ends.run(args, env=env, asleep_seconds=2).returncode == 0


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
