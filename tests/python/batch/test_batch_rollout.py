"""Batch.rollout: the data-field table, every check and message in order, and the results."""

import numpy as np
import pytest

import kinevo
from batch_support import last_log, log_value
from kinevo._batch import Batch

F64, I32, U64, BOOL = np.float64, np.int32, np.uint64, np.bool_

# Every count a field is sized by, each a distinct prime, so a wrong count cannot pass.
COUNTS = dict(nbody=13, nmat=1, nq=3, nv=5, nu=7, na=11, nbvh=17, nbvhdynamic=19, njnt=23,
              ntree=29, ngeom=31, nsite=37, ncam=41, nlight=43, nflex=47, nflexvert=53,
              nflexedge=59, nflexelem=61, nflexelemkrot=67, nflexedgeJ=71, neq=73, ntendon=79,
              nwrap=83, nJten=89, nactuator=97, nJmom=101, nsensordata=103, nmocap=107,
              nplugin=109, npluginstate=113, nplastic=127, nuserdata=131, nhistory=137, nM=139,
              nD=149)


def group(count, dtype, per, names):
    return [(name, dtype, count, per) for name in names.split()]


FIELDS = (
    group("nq", F64, 1, "qpos")
    + group("nv", F64, 1, "qvel qacc qacc_warmstart qfrc_applied qLDiagInv qHDiagInv qfrc_bias "
            "qfrc_spring qfrc_damper qfrc_gravcomp qfrc_fluid qfrc_adhesion qfrc_passive "
            "qfrc_actuator qfrc_smooth qacc_smooth qfrc_constraint qfrc_inverse")
    + group("nv", F64, 6, "cdof cdof_dot") + group("nv", I32, 1, "dof_awake_ind")
    + group("nu", F64, 1, "ctrl") + group("na", F64, 1, "act act_dot")
    + group("nactuator", F64, 1, "actuator_length actuator_velocity actuator_force")
    + group("nactuator", I32, 1, "moment_rownnz moment_rowadr")
    + group("nJmom", I32, 1, "moment_colind") + group("nJmom", F64, 1, "actuator_moment")
    + group("nbody", F64, 3, "xpos xipos subtree_com subtree_linvel subtree_angmom")
    + group("nbody", F64, 4, "xquat xiquat") + group("nbody", F64, 9, "xmat ximat")
    + group("nbody", F64, 6, "xfrc_applied cvel cacc cfrc_int cfrc_ext")
    + group("nbody", F64, 10, "cinert crb")
    + group("nbody", I32, 1, "body_awake body_awake_ind parent_awake_ind")
    + group("nmocap", F64, 3, "mocap_pos") + group("nmocap", F64, 4, "mocap_quat")
    + group("njnt", F64, 3, "xanchor xaxis") + group("ntree", I32, 1, "tree_asleep tree_awake")
    + group("nbvh", BOOL, 1, "bvh_active") + group("nbvhdynamic", F64, 6, "bvh_aabb_dyn")
    + group("nM", F64, 1, "M qLD qH") + group("nD", F64, 1, "qDeriv qLU")
    + group("ngeom", F64, 3, "geom_xpos") + group("ngeom", F64, 4, "geom_xquat")
    + group("ngeom", F64, 9, "geom_xmat")
    + group("nsite", F64, 3, "site_xpos") + group("nsite", F64, 4, "site_xquat")
    + group("nsite", F64, 9, "site_xmat")
    + group("ncam", F64, 3, "cam_xpos") + group("ncam", F64, 9, "cam_xmat")
    + group("nlight", F64, 3, "light_xpos light_xdir")
    + group("nflex", BOOL, 1, "flex_hessian_valid")
    + group("nflexvert", F64, 3, "flexvert_xpos") + group("nflexvert", F64, 6, "flexvert_hessian")
    + group("nflexvert", F64, 1, "flexvert_lambda") + group("nflexvert", I32, 1, "flexvert_conage")
    + group("nflexedge", F64, 9, "flexedge_hessian")
    + group("nflexedge", F64, 1, "flexedge_length flexedge_velocity")
    + group("nflexelem", F64, 6, "flexelem_aabb")
    + group("nflexelemkrot", F64, 1, "flexelem_krot") + group("nflexedgeJ", F64, 1, "flexedge_J")
    + group("neq", BOOL, 1, "eq_active")
    + group("ntendon", I32, 1, "ten_wrapadr ten_wrapnum")
    + group("ntendon", F64, 1, "ten_length ten_velocity") + group("nJten", F64, 1, "ten_J")
    + group("nwrap", I32, 2, "wrap_obj") + group("nwrap", F64, 6, "wrap_xpos")
    + group("nplugin", I32, 1, "plugin") + group("nplugin", U64, 1, "plugin_data")
    + group("nplastic", F64, 1, "plastic") + group("nuserdata", F64, 1, "userdata")
    + group("nsensordata", F64, 1, "sensordata") + group("npluginstate", F64, 1, "plugin_state")
    + group("nhistory", F64, 1, "history")
    + group(None, I32, 20, "solver_niter solver_nnz") + group(None, F64, 2, "solver_fwdinv energy")
    + group(None, I32, 1, "nplugin maxuse_con maxuse_efc ncon ne nf nl nefc nJ efm_active nefmK "
            "nefmcon nefmT nefmA nefmdof nefmL nY nA nisland nidof ntree_awake nbody_awake "
            "nparent_awake nv_awake")
)


@pytest.fixture(scope="module")
def counted_batch():
    return Batch(kinevo.KvModel.from_sizes(COUNTS), 2)


@pytest.fixture
def batch(lib, model):
    made = Batch(model, 3)
    lib.kvtest_batchLogClear()
    return made


def test_table_has_all_names():
    assert len(FIELDS) == 128 and len({f[0] for f in FIELDS}) == 128


@pytest.mark.parametrize("name, dtype, count, per", FIELDS, ids=[f[0] for f in FIELDS])
def test_each_field_is_recorded_at_exactly_its_size(counted_batch, name, dtype, count, per):
    k = (COUNTS[count] if count else 1) * per
    exact = np.zeros((2, 3, k), dtype)
    assert counted_batch.rollout(None, 3, None, 0, [(name, 0, exact)]) == 0

    short = np.zeros((2 * 3 * k - 1,), dtype)
    expected = (f"the record buffer for '{name}' must hold 2 x 3 x {k} {np.dtype(dtype)}, "
                f"got ({2 * 3 * k - 1},) {np.dtype(dtype)}")
    with pytest.raises(ValueError) as caught:
        counted_batch.rollout(None, 3, None, 0, [(name, 0, short)])
    assert str(caught.value) == expected


def test_rollout_equals_stepping_by_hand(lib, model):
    batch = Batch(model, 3, nthread=2)
    ids = np.array([2, 0], np.int32)
    qvel, nv = batch.state_component(1 << 2)
    batch.state()[:, qvel:qvel + nv] = np.linspace(-1, 1, 3 * nv).reshape(3, nv)
    ctrl_spec = 1 << 6
    nu = kinevo.state_size(model, ctrl_spec)
    control = np.linspace(-0.5, 0.5, 2 * 4 * nu).reshape(2, 4, nu)
    full = 0x7FFF
    start = batch.state().copy()
    qpos = np.zeros((2, 4, model.nq))
    states = np.zeros((2 * 4 * batch.nstate,))
    sensordata = np.zeros((2, 4, model.nsensordata))
    assert batch.rollout(ids, 4, control, ctrl_spec,
                         [("qpos", 0, qpos), (None, full, states),
                          ("sensordata", 7, sensordata)]) == 0
    states = states.reshape(2, 4, batch.nstate)

    for row, sim in enumerate(ids):
        data = kinevo.KvData(model)
        kinevo.set_state(model, data, start[sim], full)
        for t in range(4):
            data.ctrl[:] = control[row, t]
            kinevo.step(model, data)
            assert np.array_equal(qpos[row, t], data.qpos)
            assert np.array_equal(states[row, t], kinevo.get_state(model, data, full))
            assert np.array_equal(sensordata[row, t], data.sensordata)

    entry = last_log(lib, "kvb_rollout")
    assert (log_value(lib, entry, "n"), log_value(lib, entry, "nstep"),
            log_value(lib, entry, "control_spec"), log_value(lib, entry, "nrec")) == (2, 4,
                                                                                     ctrl_spec, 3)


def test_records_reach_the_engine_as_given(lib, batch):
    import ctypes
    qpos = np.zeros((3, 2, 10))
    state = np.zeros((3, 2, 1))
    batch.rollout(None, 2, None, -1, [("qpos", 99, qpos), (None, 1, state)])
    entry = last_log(lib, "kvb_rollout")
    assert (log_value(lib, entry, "ids_null"), log_value(lib, entry, "control_null"),
            log_value(lib, entry, "control_spec")) == (1, 1, -1)
    field, spec, dest = ctypes.c_char_p(), ctypes.c_int(), ctypes.c_void_p()
    assert lib.kvtest_batchLogRecord(entry, 0, field, spec, dest) == 1
    assert (field.value, spec.value, dest.value) == (b"qpos", 99, qpos.ctypes.data)
    assert lib.kvtest_batchLogRecord(entry, 1, field, spec, dest) == 1
    assert (field.value, spec.value, dest.value) == (None, 1, state.ctypes.data)

    batch.rollout(None, 1, None, 0, [])
    entry = last_log(lib, "kvb_rollout")
    assert log_value(lib, entry, "nrec") == 0


def read_only(shape):
    array = np.zeros(shape)
    array.flags.writeable = False
    return array


@pytest.mark.parametrize("nstep, control, spec, records, message", [
    (0, None, 0, [("nonsense",)], "nstep must be positive"),
    (-3, np.zeros((3, 1, 1)), 0x20, [], "nstep must be positive"),
    (1, np.zeros((3, 1, 1)), 0x20, [], "control_spec must be a subset of kvSTATE_USER"),
    (1, np.zeros((3, 1, 1)), -1, [], "control_spec must be a subset of kvSTATE_USER"),
    (2, np.zeros((3, 1, 3)), 1 << 6, [], "control must have shape (3, 2, 3), got (3, 1, 3)"),
    (1, None, 0, [("qpos", 0)], "a record is (field, spec, buffer)"),
    (1, None, 0, [("qpos", 0, [0.0] * 30)], "record buffers must be arrays"),
    (1, None, 0, [("qpos", 0, read_only((3, 1, 10)))],
     "record buffers must be writable and C-contiguous"),
    (1, None, 0, [("qpos", 0, np.zeros((10, 3)).T)],
     "record buffers must be writable and C-contiguous"),
    (1, None, 0, [(None, 32768, np.zeros(3))], "invalid state spec 32768"),
    (1, None, 0, [(None, -1, np.zeros(3))], "invalid state spec -1"),
    (1, None, 0, [("time", 0, np.zeros(3))], "unknown field time"),
    (1, None, 0, [("QPOS", 0, np.zeros(3))], "unknown field QPOS"),
    (1, None, 0, [("qpos", 0, np.zeros(30, np.float32))],
     "the record buffer for 'qpos' must hold 3 x 1 x 10 float64, got (30,) float32"),
    (1, None, 0, [("qpos", 0, np.zeros(60, np.float32))],
     "the record buffer for 'qpos' must hold 3 x 1 x 10 float64, got (60,) float32"),
    (1, None, 0, [(None, 2, np.zeros((3, 9)))],
     "the record buffer for state spec 2 must hold 3 x 1 x 10 float64, got (3, 9) float64"),
    (1, None, 0, [("qpos", 0, np.zeros(30)), ("time", 0, np.zeros(3))], "unknown field time"),
    # 3 x (2**28 + 1) x 10 doubles is 240 bytes modulo 2**32: sizes are never cut to 32 bits.
    (2**28 + 1, None, 0, [("qpos", 0, np.zeros((3, 1, 10)))],
     "the record buffer for 'qpos' must hold 3 x 268435457 x 10 float64, got (3, 1, 10) float64"),
])
def test_checks_in_order(lib, batch, nstep, control, spec, records, message):
    with pytest.raises(ValueError) as caught:
        batch.rollout(None, nstep, control, spec, records)
    assert str(caught.value) == message
    assert lib.kvtest_batchLogSize() == 0


def test_state_spec_zero_expects_no_state(batch):
    assert batch.rollout(None, 2, None, 0, [(None, 0, np.zeros((3, 2, 0)))]) == 0


def test_argument_types_are_the_binding_layers(batch):
    with pytest.raises(TypeError):
        batch.rollout(None, 1, None, 0, [["qpos", 0, np.zeros(30)]])  # a list is not a tuple
    with pytest.raises(TypeError):
        batch.rollout(None, 1, np.zeros((3, 1, 0), np.float32), 0, [])
    with pytest.raises(TypeError):
        batch.rollout([0], 1, None, 0, [])
    with pytest.raises(RuntimeError, match="^Unable to cast"):
        batch.rollout(None, 1, None, 0, [("qpos", "zero", np.zeros(30))])
    with pytest.raises(RuntimeError, match="^Unable to cast"):
        batch.rollout(None, 1, None, 0, [(5, 0, np.zeros(30))])


def test_empty_selection_records_nothing(lib, batch):
    assert batch.rollout(np.array([], np.int32), 2, None, 0,
                         [("qpos", 0, np.zeros((0, 2, 10)))]) == 0
    entry = last_log(lib, "kvb_rollout")
    assert (log_value(lib, entry, "ids_null"), log_value(lib, entry, "n")) == (0, 0)
