"""State, warning, status and named arrays as numpy views over engine memory; queries."""

import sys

import numpy as np
import pytest

import kinevo
from kinevo._batch import Batch

QPOS = 1 << 1  # the position component of the state; the time (1 << 0) comes first


@pytest.fixture
def batch(model):
    return Batch(model, 3)


def sim_data(batch, model, sim):
    data = kinevo.KvData(model)
    batch.get_data(sim, data)
    return data


def test_state_view_layout_and_aliasing_both_ways(model, batch):
    state = batch.state()
    nstate = batch.nstate
    assert (state.shape, state.strides, state.dtype) == ((3, nstate), (8 * nstate, 8), np.float64)
    assert state.flags.writeable and not state.flags.owndata
    assert state.base is batch

    offset, size = batch.state_component(QPOS)
    assert (offset, size) == (1, model.nq)
    state[1, offset] = 0.75          # Python writes, the engine reads
    assert sim_data(batch, model, 1).qpos[0] == 0.75
    assert sim_data(batch, model, 0).qpos[0] == model.qpos0[0]

    before = state.copy()
    batch.step()                     # the engine writes, the same view shows it
    assert state[0, 0] == pytest.approx(before[0, 0] + model.opt.timestep)
    assert batch.state().__array_interface__["data"][0] == state.__array_interface__["data"][0]


def test_warning_and_status_views(model, batch):
    warning = batch.warning()
    status = batch.status()
    assert (warning.shape, warning.strides, warning.dtype) == ((3, 7, 2), (56, 8, 4), np.int32)
    assert (status.shape, status.strides, status.dtype) == ((3,), (4,), np.int32)
    warning[2, 4, 1] = 9
    assert sim_data(batch, model, 2).warning[4, 1] == 9
    assert np.all(status == 0)


def test_simulation_errors_as_text_and_status(batch, monkeypatch):
    import kinevo._callbacks as callbacks

    reported = []
    monkeypatch.setattr(sys, "unraisablehook", reported.append)  # where the hook's error goes

    def refuse(message):
        raise RuntimeError(message)

    assert batch.error(1) == ""
    qvel, _ = batch.state_component(1 << 2)
    batch.state()[1, qvel] = np.nan
    # The engine warns about the NaN on its worker; the failing Python warning hook makes it an
    # engine error there, which stays with that simulation.
    callbacks.set_kvu_user_warning(refuse)
    assert batch.step() == 1
    assert batch.error(1) == "Python exception raised"
    assert batch.error(0) == "" and batch.error(2) == ""
    assert list(batch.status()) == [0, 1, 0]
    assert len(reported) == 1


@pytest.mark.parametrize("sim", [-1, 3])
def test_error_index_out_of_range(batch, sim):
    with pytest.raises(IndexError, match=r"^sim must be in \[0, 3\), got " + str(sim) + "$"):
        batch.error(sim)


def test_output_rows_are_bytes_of_the_named_data_array(model, batch):
    out = batch.output("qpos")
    assert (out.shape, out.dtype, out.strides) == ((3, model.nq * 8), np.uint8, (model.nq * 8, 1))
    assert out.base is batch
    batch.state()[1, 1:1 + model.nq] = np.arange(model.nq)
    batch.forward()
    assert np.array_equal(out[1].view(np.float64), np.arange(model.nq))
    assert batch.output("no_such_array") is None


def test_expand_writes_through_and_expanded_is_read_only(model, batch):
    expand = batch.expand("body_mass")
    assert expand.shape == (3, model.nbody * 8) and expand.flags.writeable
    masses = expand.view(np.float64)
    masses[2, 1] = 42.0
    batch.forward()                  # expansions go into each simulation's model before a call
    copy = model.copy()
    batch.get_model(2, copy)
    assert copy.body_mass[1] == 42.0

    expanded = batch.expanded("body_mass")
    assert not expanded.flags.writeable
    assert np.array_equal(expanded, expand)
    with pytest.raises(ValueError, match="read-only"):
        expanded[0, 0] = 1
    assert batch.expanded("no_such_field") is None


def test_view_of_a_name_that_is_not_text_is_an_argument_error(batch):
    with pytest.raises(TypeError):
        batch.output(5)


def test_state_component_refuses_what_is_not_one_component(batch):
    with pytest.raises(Exception, match="is not one state component") as caught:
        batch.state_component(3)
    assert type(caught.value).__name__ == "FatalError"
