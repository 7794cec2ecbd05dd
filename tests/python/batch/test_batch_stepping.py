"""Stepping, forward, reset and constants over a selection; model and data transfer."""

import numpy as np
import pytest

import kinevo
from batch_support import last_log, log_ids, log_value
from kinevo._batch import Batch

FULL = 0x7FFF


@pytest.fixture
def batch(lib, model):
    made = Batch(model, 4)
    lib.kvtest_batchLogClear()
    return made


def test_defaults_reach_the_engine(lib, batch):
    assert batch.step() == 0
    entry = last_log(lib, "kvb_step")
    assert (log_value(lib, entry, "ids_null"), log_value(lib, entry, "n"),
            log_value(lib, entry, "nstep"), log_value(lib, entry, "stage")) == (1, 0, 1, 0)
    batch.forward()
    assert log_value(lib, last_log(lib, "kvb_forward"), "stage") == 3
    batch.reset()
    entry = last_log(lib, "kvb_reset")
    assert (log_value(lib, entry, "stage"), log_value(lib, entry, "keyframe_null")) == (3, 1)
    batch.set_const()
    assert log_value(lib, last_log(lib, "kvb_setConst"), "ids_null") == 1


@pytest.mark.parametrize("ids, passed", [
    (np.array([2, 0, 2], np.int32), [2, 0, 2]),
    (np.array(1, np.int32), [1]),                                  # 0-d: one simulation
    (np.array([[3, 2, 1], [0, 1, 2]], np.int32), [3, 2, 1, 0, 1, 2]),
    (np.array([], np.int32), []),                                   # none, not all
])
def test_ids_pass_unchanged_in_c_order(lib, batch, ids, passed):
    before = batch.state().copy()
    batch.step(ids, nstep=2, stage=1)
    entry = last_log(lib, "kvb_step")
    assert log_ids(lib, entry) == passed
    assert (log_value(lib, entry, "n"), log_value(lib, entry, "nstep"),
            log_value(lib, entry, "stage")) == (len(passed), 2, 1)
    stepped = [sim for sim in range(4) if not np.array_equal(batch.state()[sim], before[sim])]
    assert stepped == sorted(set(passed))


def test_read_only_ids_are_accepted(lib, batch):
    ids = np.array([1, 3], np.int32)
    ids.flags.writeable = False
    batch.forward(ids)
    assert log_ids(lib, last_log(lib, "kvb_forward")) == [1, 3]


@pytest.mark.parametrize("ids", [
    [0, 1], (0,), np.array([0, 1], np.int64), np.arange(4, dtype=np.int32)[::2],
    np.array([0.0, 1.0]), np.asfortranarray(np.zeros((2, 2), np.int32)),
])
def test_ids_that_would_need_a_conversion_are_refused(lib, batch, ids):
    for call in (batch.step, batch.forward, batch.reset, batch.set_const):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(ids)
    assert lib.kvtest_batchLogSize() == 0


@pytest.mark.parametrize("nstep, stage", [(0, 0), (-1, 0), (1, 9)])
def test_nstep_and_stage_reach_the_engine_unchecked(lib, batch, nstep, stage):
    try:
        batch.step(nstep=nstep, stage=stage)
    except Exception as e:  # noqa: BLE001 - the engine may refuse them
        assert type(e).__name__ == "FatalError"
    entry = last_log(lib, "kvb_step")
    assert (log_value(lib, entry, "nstep"), log_value(lib, entry, "stage")) == (nstep, stage)


def test_ids_out_of_range_are_the_engines_to_refuse(batch):
    with pytest.raises(Exception, match="simulation id 4 out of range") as caught:
        batch.step(np.array([4], np.int32))
    assert type(caught.value).__name__ == "FatalError"


@pytest.mark.parametrize("ids, keyframe, expected", [
    (None, np.zeros((4, 1), np.int32), "keyframe must have shape (4,), got (4, 1)"),
    (None, np.zeros(3, np.int32), "keyframe must have shape (4,), got (3,)"),
    (np.array([0, 1], np.int32), np.zeros(4, np.int32), "keyframe must have shape (2,), got (4,)"),
    (None, np.array(0, np.int32), "keyframe must have shape (4,), got ()"),
])
def test_keyframe_shape_is_checked_before_anything_reaches_the_engine(lib, batch, ids, keyframe,
                                                                      expected):
    with pytest.raises(ValueError) as caught:
        batch.reset(ids, keyframe)
    assert str(caught.value) == expected
    assert lib.kvtest_batchLogSize() == 0


def test_keyframes_load_the_selected_simulations(lib, model, batch):
    batch.reset(np.array(2, np.int32), np.array([0], np.int32))
    entry = last_log(lib, "kvb_reset")
    assert log_ids(lib, entry, keyframe=True) == [0]
    qpos, nq = batch.state_component(1 << 1)
    state = batch.state()
    assert np.allclose(state[2, qpos:qpos + nq], [0.8, -0.4, 0.2, -1, 0.5, 1, 1, 0, 0, 0])
    assert np.allclose(state[1, qpos:qpos + nq], model.qpos0)


def test_step_equals_stepping_each_simulation_by_hand(model):
    batch = Batch(model, 3, nthread=2)
    qvel, nv = batch.state_component(1 << 2)
    rng = np.random.default_rng(7)
    batch.state()[:, qvel:qvel + nv] = rng.normal(size=(3, nv))
    start = batch.state().copy()
    batch.step(nstep=5)
    for sim in range(3):
        data = kinevo.KvData(model)
        kinevo.set_state(model, data, start[sim], FULL)
        kinevo.step(model, data, 5)
        assert np.array_equal(kinevo.get_state(model, data, FULL), batch.state()[sim])


@pytest.mark.parametrize("sim", [-1, 4])
def test_get_model_and_data_check_the_index(model, batch, sim):
    message = r"^sim must be in \[0, 4\), got " + str(sim) + "$"
    with pytest.raises(IndexError, match=message):
        batch.get_model(sim, model.copy())
    with pytest.raises(IndexError, match=message):
        batch.get_data(sim, kinevo.KvData(model))


def test_get_data_copies_one_simulation_out(model, batch):
    batch.step(np.array([3], np.int32), nstep=4)
    data = kinevo.KvData(model)
    batch.get_data(3, data)
    assert data.time == pytest.approx(4 * model.opt.timestep)
    batch.get_data(0, data)
    assert data.time == 0.0


def test_get_model_and_data_refuse_other_objects(model, batch):
    with pytest.raises(RuntimeError, match="^Unable to cast None"):
        batch.get_data(0, None)
    with pytest.raises(RuntimeError, match="^Unable to cast None"):
        batch.get_model(0, None)
    with pytest.raises(TypeError):
        batch.get_data(0, model)
    with pytest.raises(TypeError):
        batch.get_model(0, kinevo.KvData(model))


def models_passed(lib, entry, count):
    import ctypes
    out = (ctypes.c_void_p * count)()
    n = lib.kvtest_batchLogModels(entry, out, count)
    return None if n < 0 else list(out[:n])


@pytest.mark.parametrize("make", [
    lambda ms: ms, lambda ms: tuple(ms), lambda ms: (m for m in ms)])
def test_set_models_takes_a_model_per_simulation(lib, model, batch, make):
    models = [model.copy() for _ in range(4)]
    batch.set_models(make(models))
    assert models_passed(lib, last_log(lib, "kvb_setModels"), 4) == [m.address for m in models]


def test_set_models_with_one_model_or_none(lib, model, batch):
    batch.set_models(model)
    assert models_passed(lib, last_log(lib, "kvb_setModels"), 4) == [model.address] * 4
    batch.set_models(None)
    assert models_passed(lib, last_log(lib, "kvb_setModels"), 4) is None


def test_set_models_keeps_no_reference(model, batch):
    import gc
    import weakref
    copy = model.copy()
    ref = weakref.ref(copy)
    batch.set_models(copy)
    del copy
    gc.collect()
    assert ref() is None
    assert batch.step() == 0


@pytest.mark.parametrize("models, error, text", [
    (lambda m: [m] * 3, ValueError, "^set_models needs a model per simulation, got 3 for 4$"),
    (lambda m: [m, m, m, "x"], RuntimeError,
     r"^Unable to cast Python instance of type str to KvModel \(models: item 3\)\.$"),
    (lambda m: (m, None, m, m), RuntimeError,
     r"^Unable to cast Python instance of type NoneType to KvModel \(models: item 1\)\.$"),
    (lambda m: 5, TypeError, "not iterable"),
])
def test_set_models_refusals_reach_nothing(lib, model, batch, models, error, text):
    with pytest.raises(error, match=text):
        batch.set_models(models(model))
    assert lib.kvtest_batchLogSize() == 0


def test_a_model_of_other_sizes_is_refused_and_nothing_changes(model, batch):
    bigger = kinevo.KvModel.from_sizes({"nq": 12, "nv": 12, "nbody": 7, "njnt": 12, "ntree": 3})
    with pytest.raises(Exception, match="other sizes than the batch's model") as caught:
        batch.set_models([model, model, bigger, model])
    assert type(caught.value).__name__ == "FatalError"
    # Every simulation still has the batch's model, and steps as before.
    for sim in range(4):
        copy = model.copy()
        batch.get_model(sim, copy)
        assert np.array_equal(copy.body_mass, model.body_mass)
    assert batch.step() == 0
