"""The interpreter lock is free during every engine call of a batch that may take time."""

import threading

import numpy as np
import pytest

import kinevo
from child_bounds import wait_in_this_process
from kinevo._batch import Batch


def test_another_python_thread_runs_while_the_engine_blocks_step(lib, model):
    batch = Batch(model, 2)
    results = []
    lib.kvtest_blockNext(b"kvb_step")
    stepping = threading.Thread(target=lambda: results.append(batch.step()))
    stepping.start()
    try:
        assert wait_in_this_process(lambda: lib.kvtest_waitBlocked(0.1) == 1), "no step blocked"
        # The stepping thread is inside the engine; Python code can only run here if it let go
        # of the interpreter lock.
        counter = 0
        while counter < 10000:
            counter += 1
        advancing = threading.Thread(target=lambda: results.append("other thread ran"))
        advancing.start()
        assert wait_in_this_process(lambda: not advancing.is_alive()), "the other thread hung"
        assert results == ["other thread ran"]
    finally:
        lib.kvtest_release()
        wait_in_this_process(lambda: not stepping.is_alive())
    assert results == ["other thread ran", 0]


def run_every_call(model):
    n = 2
    batch = Batch(model, n)
    data = kinevo.KvData(model)
    batch.output("qpos")
    batch.expand("body_mass")
    batch.expanded("body_mass")
    batch.step()
    batch.forward()
    batch.reset()
    batch.set_const()
    batch.get_model(0, model.copy())
    batch.get_data(0, data)
    batch.set_models(None)
    batch.rollout(None, 1, None, 0, [])
    batch.jac(None, np.zeros(n, np.int32), np.zeros((n, 3)), None, None)
    batch.state_component(2)
    return batch


@pytest.mark.parametrize("call, held", [
    ("kvb_makeBatch", 0), ("kvb_output", 0), ("kvb_expand", 0), ("kvb_expanded", 0),
    ("kvb_step", 0), ("kvb_forward", 0), ("kvb_reset", 0), ("kvb_setConst", 0),
    ("kvb_getModel", 0), ("kvb_getData", 0), ("kvb_setModels", 0), ("kvb_rollout", 0),
    ("kvb_apply", 0), ("kvb_stateComponent", 1), ("kvb_deleteBatch", 1),
])
def test_lock_probe_at_each_engine_entry(lib, model, call, held):
    lib.kvtest_setGilProbe(1)
    run_every_call(model)
    assert lib.kvtest_gilHeld(call.encode()) == held


def test_two_threads_step_one_batch(lib, model):
    batch = Batch(model, 4)
    errors = []

    def run():
        try:
            for _ in range(50):
                batch.step()
        except Exception as e:  # noqa: BLE001
            errors.append(e)

    threads = [threading.Thread(target=run) for _ in range(2)]
    for t in threads:
        t.start()
    assert wait_in_this_process(lambda: not any(t.is_alive() for t in threads)), (
        "a stepping thread did not end")
    assert errors == []
    assert np.allclose(batch.state()[:, 0], 100 * model.opt.timestep)


def test_python_warning_hook_runs_on_the_workers_during_step(model):
    import kinevo._callbacks as callbacks
    batch = Batch(model, 4, nthread=2)
    seen = []
    callbacks.set_kvu_user_warning(lambda message: seen.append((message, threading.get_ident())))
    qvel, _ = batch.state_component(1 << 2)
    # Small calls run on the calling thread once their cost is known, but not while a Python
    # hook is installed: many quiet calls, then one that warns.
    for _ in range(3):
        for _ in range(30):
            assert batch.step() == 0
        batch.state()[:, qvel] = np.inf
        assert batch.step() == 0
    assert len(seen) == 4 * 3
    assert all(message.startswith("Nan, Inf or huge value") for message, _ in seen)
    assert threading.get_ident() not in {thread for _, thread in seen}
