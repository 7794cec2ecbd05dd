"""Python code that a batch call runs (the warning hook, on a worker while the calling thread waits
for the step) calling the same batch again: each such call is refused with the batch's FatalError
instead of waiting for the lock that the outer call holds; other batches work there, and the
batch works again once the outer call has returned. Run in a child, so that a hang fails the test
instead of the run."""
import os
import sys

import pytest

import child_bounds
import process_ends

CHILD = """
import numpy as np
import kinevo
import kinevo._callbacks as callbacks
from kinevo._batch import Batch

model = kinevo.load_model("sample")
batch, other = Batch(model, 2), Batch(model, 2)
data = kinevo.KvData(model)
calls = {
    "step": batch.step, "forward": batch.forward, "reset": batch.reset,
    "get_data": lambda: batch.get_data(0, data), "output": lambda: batch.output("qvel"),
    "another batch's step": other.step, "a new batch's step": lambda: Batch(model, 1).step(),
}
inside = {}


def hook(message):
    for name, call in calls.items():
        if name in inside:
            continue
        try:
            call()
            inside[name] = "returned"
        except Exception as e:
            inside[name] = f"{type(e).__name__}: {e}"


qvel, _ = batch.state_component(1 << 2)
batch.state()[1, qvel] = np.nan  # the engine warns about it on a worker
callbacks.set_kvu_user_warning(hook)
print(batch.step())
callbacks.set_kvu_user_warning(None)
for name, outcome in inside.items():
    print(name, "->", outcome)
batch.reset()
print(batch.step(), other.step())
"""


def test_a_hook_inside_a_batch_call_calling_the_same_batch_is_refused():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    try:
        proc = process_ends.run([sys.executable, "-c", CHILD], env=env, capture_output=True,
                                text=True)
    except child_bounds.ChildHung as hung:
        pytest.fail(f"a call waited for the lock of the call that ran its hook: {hung}")
    assert proc.returncode == 0, proc.stderr[-2000:]
    lines = proc.stdout.splitlines()
    assert lines[0] == "0" and lines[-1] == "0 0", lines
    refused = "FatalError: kvb_"
    outcomes = dict(line.split(" -> ", 1) for line in lines[1:-1])
    assert {name for name, outcome in outcomes.items()
            if outcome.startswith(refused) and "called from inside another call of the same batch"
            in outcome} == {
        "step", "forward", "reset", "get_data", "output"}, outcomes
    assert outcomes["another batch's step"] == outcomes["a new batch's step"] == "returned"
