"""A long run of batch calls holds its memory: nothing is kept per call."""

import sys
import textwrap

import process_ends

# Run in a fresh interpreter, where the engine records nothing (the test session switches its
# call recording on for the other tests).
LONG_RUN = textwrap.dedent("""
    import os

    import numpy as np

    import kinevo
    from kinevo._batch import Batch

    def resident_kb():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024

    model = kinevo.load_model("sample")
    batch = Batch(model, 4, nthread=2, persistent=True)
    ids = np.array([1, 3, 1], np.int32)
    qpos = np.zeros((3, 1, model.nq))

    def calls(n):
        for i in range(n):
            kind = i % 4
            if kind == 0:
                batch.step(nstep=0)
            elif kind == 1:
                batch.step(ids, nstep=0)
            elif kind == 2:
                batch.forward(ids, stage=0)
            else:
                batch.rollout(ids, 1, None, 0, [("qpos", 0, qpos)])

    calls(5_000)  # first-call allocations, caches
    before = resident_kb()
    calls(100_000)
    print(resident_kb() - before)
""")


def test_100000_calls_do_not_grow_resident_memory():
    run = process_ends.run([sys.executable, "-c", LONG_RUN], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    grown_kb = int(run.stdout.split()[-1])
    assert grown_kb < 4096, f"resident memory grew by {grown_kb} KB"
