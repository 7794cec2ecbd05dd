"""Batches in children made by fork(). The workers of a persistent batch are threads of the
process that started them: a child starts its own at its first call, and neither its calls nor
its teardown wait for the parent's. Everything runs in a fresh interpreter, whose forked children
are each waited for within the bounds of child_bounds."""

import os
import subprocess
import sys

from forked_children import FORK, forked_outcomes
import process_ends

PRELUDE = FORK + """
import gc
import numpy as np
import kinevo
from kinevo._batch import Batch

model = kinevo.load_model("sample")
batches = {"persistent": Batch(model, 6, nthread=3, persistent=True),
           "per_call": Batch(model, 6, nthread=3)}
for b in batches.values():
    b.step(nstep=2)


def step(who, name, b):
    '''Steps every simulation and prints whether all of them moved, and the state's checksum.'''
    before = b.state().copy()
    failed = b.step(nstep=5)
    moved = failed == 0 and all(not np.array_equal(before[s], b.state()[s]) for s in range(b.nsim))
    print(who, name, moved, repr(float(b.state().sum())), flush=True)
"""


def run(code):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    result = process_ends.run([sys.executable, "-c", code], env=env, capture_output=True,
                              text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def lines(out, who):
    """{batch name: (moved, checksum)} of the lines `step` printed for `who`."""
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] == who:
            found[parts[1]] = (parts[2], parts[3])
    return found


def test_inherited_batches_step_in_children_and_grandchildren_and_go_without_waiting():
    out = run(PRELUDE + """
def use():
    for name, b in batches.items():
        step("child", name, b)
    # The child's own workers are not in its child either.
    in_forked_child("grandchild", lambda: [step("grandchild", n, b) for n, b in batches.items()])


def drop():
    global batches
    del batches
    gc.collect()


def own():
    for persistent in (True, False):
        step("own", str(persistent), Batch(model, 6, nthread=3, persistent=persistent))


in_forked_child("use", use)
in_forked_child("drop", drop)
in_forked_child("keep", lambda: None)
in_forked_child("own", own)
for name, b in batches.items():
    step("parent", name, b)
""")
    assert forked_outcomes(out) == {"use": 0, "grandchild": 0, "drop": 0, "keep": 0, "own": 0}, out
    parent, child = lines(out, "parent"), lines(out, "child")
    assert set(parent) == {"persistent", "per_call"}, out
    # The same steps from the same state: the child's workers computed what the parent's did.
    for name, (moved, checksum) in parent.items():
        assert moved == "True" and child[name] == (moved, checksum), out
    for who in ("grandchild", "own"):
        assert [moved for moved, _ in lines(out, who).values()] == ["True", "True"], out


def test_the_first_batch_registers_no_fork_handler():
    # A fork handler registered by a library's first use waits for another thread's fork under
    # way, and its child is left with that use's initialisation taken by a thread it does not
    # have: the batch library registers its own as it loads.
    shim = next(os.path.join(p, "libkv_atfork_count_shim.so") for p in sys.path
                if os.path.isfile(os.path.join(p, "libkv_atfork_count_shim.so")))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p),
               LD_PRELOAD=" ".join(filter(None, [os.environ.get("LD_PRELOAD"), shim])))
    result = process_ends.run([sys.executable, "-c", f"""
import ctypes
import kinevo
from kinevo._batch import Batch

registrations = ctypes.CDLL({shim!r}).kv_atfork_registrations
model = kinevo.load_model("sample")
loaded = registrations()
for persistent in (True, False):
    Batch(model, 4, nthread=2, persistent=persistent).step(nstep=2)
print("registrations", loaded, registrations())
"""], env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    loaded, after = map(int, result.stdout.split()[-2:])
    assert loaded > 0 and after == loaded, result.stdout


# A thread makes the process's first batch while the main thread forks, again and again until
# that batch has stepped (a few times at least): some fork falls inside the first use of the library's process-wide
# state, which a child must not find half made by a thread it does not have. Each child makes and
# steps a batch of its own; one that counts as hung (child_bounds) is killed.
FIRST_BATCH_FORKS = """
import os
import sys
import threading
import time

import kinevo
import process_ends
from kinevo._batch import Batch

persistent = sys.argv[1] == "persistent"
model = kinevo.load_model("sample")
stepped = []


def first_batch():
    stepped.append(Batch(model, 4, nthread=2, persistent=persistent).step(nstep=2))


maker = threading.Thread(target=first_batch)
children = []
maker.start()
while len(children) < 6 or (not stepped and len(children) < 20):
    pid = process_ends.fork()
    if pid == 0:
        code = 6  # the child raised
        try:
            code = 0 if Batch(model, 4, nthread=2, persistent=persistent).step(nstep=2) == 0 else 5
        finally:
            os._exit(code)
    children.append(pid)
    time.sleep(0.0005)
maker.join()
ends = []
for pid in children:
    status = process_ends.wait_while_working(pid)
    ends.append("hung" if status is None else process_ends.exit_code(status))
print("first batch", stepped, "children", ends, flush=True)
"""


def test_children_forked_while_another_thread_makes_the_first_batch_make_their_own():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    procs = [process_ends.start([sys.executable, "-c", FIRST_BATCH_FORKS, kind], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
             for kind in ("persistent", "per_call") * 3]
    outs = []
    try:
        for proc in procs:
            returncode, out, _ = process_ends.finish(proc)
            outs.append((out, returncode))
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
    for out, returncode in outs:
        assert returncode == 0, out
        line = next(line for line in out.splitlines() if line.startswith("first batch "))
        assert line.startswith("first batch [0] children ["), out
        ends = eval(line.split(" children ", 1)[1])
        assert ends and set(ends) == {0}, out
