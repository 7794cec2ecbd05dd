"""child_bounds: a child with what it forked is bounded by its own use of time. (The bounds of a
single process, spinning, asleep and held off the processor, are the hostile harness's runner's
test, tests/python/hostile/test_hostile_shapes.py.)"""
import os
import sys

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
