"""Batch construction, properties and destruction."""

import gc

import numpy as np
import pytest

import kinevo
import kinevo._batch as batch_module
from batch_support import last_log, log_value
from kinevo._batch import Batch


def test_module_holds_only_the_class_and_nothing_has_a_docstring():
    public = [n for n in vars(batch_module) if not n.startswith("__")]
    assert public == ["Batch"]
    assert batch_module.__doc__ is None
    assert Batch.__doc__ is None
    assert Batch.step.__doc__.startswith("step(")  # pybind11's signature line only
    assert "\n\n" not in Batch.step.__doc__.strip()


def test_defaults_reach_the_engine_and_properties_read_it(lib, model):
    b = Batch(model, 4)
    entry = last_log(lib, "kvb_makeBatch")
    assert log_value(lib, entry, "nsim") == 4
    assert log_value(lib, entry, "nthread") == 0
    assert log_value(lib, entry, "persistent") == 0
    assert log_value(lib, entry, "model") == model.address
    assert b.nsim == 4
    assert b.nthread >= 1  # 0 asks the engine for one worker per hardware thread
    assert b.nstate == kinevo.state_size(model, 0x7FFF)
    assert b.persistent is False

    p = Batch(model, 2, nthread=3, persistent=True)
    entry = last_log(lib, "kvb_makeBatch")
    assert (log_value(lib, entry, "nthread"), log_value(lib, entry, "persistent")) == (3, 1)
    assert (p.nthread, p.persistent) == (3, True)


@pytest.mark.parametrize("name", ["nsim", "nthread", "nstate", "persistent"])
def test_properties_are_read_only(model, name):
    with pytest.raises(AttributeError):
        setattr(Batch(model, 1), name, 1)


@pytest.mark.parametrize("args, error", [
    ((None, 2), RuntimeError),        # None where a model is needed by reference
    (("model", 2), TypeError),
    ((None,), TypeError),
    ((kinevo.load_model("sample"), "2"), TypeError),
])
def test_arguments_that_do_not_convert_allocate_nothing(lib, args, error):
    with pytest.raises(error):
        Batch(*args)
    assert lib.kvtest_callCount(b"kvb_makeBatch") == 0


def test_a_batch_the_engine_cannot_make_raises_its_text(lib, model):
    with pytest.raises(ValueError, match=r"^nsim must be positive, got 0$"):
        Batch(model, 0)
    assert lib.kvtest_batchDeleteCount() == 0


def test_engine_batch_lives_as_long_as_the_object_and_its_views(lib, model):
    gc.collect()  # batches of earlier tests go first
    lib.kvtest_batchLogClear()
    b = Batch(model, 2)
    state = b.state()
    status = b.status()
    del b
    gc.collect()
    assert lib.kvtest_batchDeleteCount() == 0
    state[0, 0] = 1.0  # still engine memory
    del state
    gc.collect()
    assert lib.kvtest_batchDeleteCount() == 0
    assert np.all(status == status)
    del status
    gc.collect()
    assert lib.kvtest_batchDeleteCount() == 1


def test_batch_copies_the_model(lib, model):
    m = model.copy()
    b = Batch(m, 2)
    del m
    gc.collect()
    assert b.step() == 0
