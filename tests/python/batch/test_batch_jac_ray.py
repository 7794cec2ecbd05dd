"""Batch.jac and Batch.ray: rows per selected simulation, equal to the single-simulation engine
functions, and their checks."""

import ctypes

import numpy as np
import pytest

import kinevo
from kinevo._batch import Batch


def ptr(array):
    return None if array is None else array.ctypes.data


@pytest.fixture
def batch(model):
    made = Batch(model, 3, nthread=2)
    qpos, nq = made.state_component(1 << 1)
    rng = np.random.default_rng(3)
    made.state()[:, qpos:qpos + 4] += rng.normal(scale=0.3, size=(3, 4))  # hinges and slider
    return made


def sim_data(batch, model, sim):
    data = kinevo.KvData(model)
    batch.get_data(sim, data)
    kinevo.kinematics(model, data)
    return data


def jac_by_hand(lib, batch, model, sim, body, point):
    data = sim_data(batch, model, sim)
    jacp = np.zeros((3, model.nv))
    jacr = np.zeros((3, model.nv))
    lib.kv_jac(model.address, data.address, ptr(jacp), ptr(jacr), ptr(point), int(body))
    return jacp, jacr


def test_jac_rows_follow_the_selection_and_match_kv_jac(lib, model, batch):
    ids = np.array([2, 0, 2], np.int32)
    body = np.array([1, 2, 3], np.int32)
    point = np.array([[0.1, 0.0, 1.0], [0.2, 0.1, 0.5], [0.0, 0.0, 0.9]])
    jacp = np.full((3, 3, model.nv), 7.0)
    jacr = np.full((3, 3, model.nv), 7.0)
    assert batch.jac(ids, body, point, jacp, jacr) == 0

    assert np.all(jacp[0] == 7.0) and np.all(jacr[0] == 7.0)  # sim 2's earlier row is left alone
    for row, sim in [(1, 0), (2, 2)]:
        p, r = jac_by_hand(lib, batch, model, sim, body[row], point[row])
        assert np.array_equal(jacp[row], p)
        assert np.array_equal(jacr[row], r)
        assert np.any(p != 0)


def test_jac_without_ids_uses_the_simulation_as_row_and_outputs_are_optional(lib, model, batch):
    body = np.array([1, 1, 2], np.int32)
    point = np.zeros((3, 3))
    jacr = np.zeros((3, 3, model.nv))
    assert batch.jac(None, body, point, None, jacr) == 0
    for sim in range(3):
        assert np.array_equal(jacr[sim], jac_by_hand(lib, batch, model, sim, body[sim], point[sim])[1])


def test_jac_with_no_outputs_still_updates_the_kinematics(model, batch):
    args = (None, np.zeros(3, np.int32), np.zeros((3, 3)), None, None)
    xpos = batch.output("xpos")
    assert batch.jac(*args) == 0
    before = xpos.copy()
    batch.state()[1, 1] += 0.5            # move simulation 1's first hinge
    assert batch.jac(*args) == 0
    assert np.array_equal(xpos[0], before[0])
    assert not np.array_equal(xpos[1], before[1])


def jac_args(model, n=3, **changes):
    args = dict(ids=None, body=np.zeros(n, np.int32), point=np.zeros((n, 3)),
                jacp=np.zeros((n, 3, model.nv)), jacr=None)
    args.update(changes)
    return args


def read_only(array):
    array.flags.writeable = False
    return array


@pytest.mark.parametrize("changes, message", [
    (dict(body=np.zeros(2, np.int32)), "body must have shape (3,), got (2,)"),
    (dict(body=np.array([0, 5, 0], np.int32)), "body must be in [0, 5), got 5"),
    (dict(body=np.array([0, 1, -1], np.int32)), "body must be in [0, 5), got -1"),
    (dict(point=np.zeros((3, 4))), "point must have shape (3, 3), got (3, 4)"),
    (dict(jacp=np.zeros((3, 3, 8))), "jacp must have shape (3, 3, 9), got (3, 3, 8)"),
    (dict(jacr=np.zeros((3, 9))), "jacr must have shape (3, 3, 9), got (3, 9)"),
    (dict(ids=np.array([0, 3], np.int32), body=np.zeros(2, np.int32), point=np.zeros((2, 3)),
          jacp=np.zeros((2, 3, 9))), "simulation ids must be in [0, 3), got 3"),
    (dict(jacp=read_only(np.zeros((3, 3, 9)))), "array is not writeable"),
    (dict(ids=np.array([-1], np.int32), body=np.zeros(1, np.int32), point=np.zeros((1, 3)),
          jacp=read_only(np.zeros((1, 3, 9)))), "simulation ids must be in [0, 3), got -1"),
])
def test_jac_checks_in_order(lib, model, batch, changes, message):
    lib.kvtest_batchLogClear()
    with pytest.raises(ValueError) as caught:
        batch.jac(**jac_args(model, **changes))
    assert str(caught.value) == message
    assert lib.kvtest_batchLogSize() == 0


@pytest.mark.parametrize("changes", [
    dict(point=np.zeros((3, 3), np.float32)), dict(body=np.zeros(3, np.int64)),
    dict(point=np.zeros((3, 6))[:, ::2]), dict(body=[0, 0, 0]),
])
def test_jac_arrays_are_never_converted(model, batch, changes):
    with pytest.raises(TypeError):
        batch.jac(**jac_args(model, **changes))


def ray_args(n=3, nray=2, **changes):
    pnt = np.zeros((n, nray, 3))
    pnt[..., 2] = 3.0
    vec = np.zeros((n, nray, 3))
    vec[..., 2] = -1.0
    args = dict(ids=None, pnt=pnt, vec=vec, geomgroup=None, flg_static=True,
                bodyexclude=np.full((n, nray), -1, np.int32), dist=np.zeros((n, nray)),
                geomid=np.zeros((n, nray), np.int32), normal=np.zeros((n, nray, 3)))
    args.update(changes)
    return args


def test_ray_rows_follow_the_selection_and_match_kv_ray(lib, model, batch):
    ids = np.array([1, 2, 1], np.int32)
    args = ray_args()
    args["ids"] = ids
    args["pnt"][:, 0, :2] = [[0.0, 0.0], [1.0, 0.0], [0.0, 0.1]]   # over the pole, the block
    args["pnt"][:, 1, :2] = [[-1.0, 0.5], [3.0, 3.0], [0.3, -0.2]]  # over the ball, the floor
    args["bodyexclude"][1, 1] = 0                                   # the world: misses the floor
    args["dist"][:] = 7.0
    assert batch.ray(**args) == 0

    assert np.all(args["dist"][0] == 7.0)                             # sim 1's earlier row
    for row, sim in [(1, 2), (2, 1)]:
        data = sim_data(batch, model, sim)
        for j in range(2):
            geomid = ctypes.c_int(-5)
            normal = np.zeros(3)
            pnt, vec = args["pnt"][row, j].copy(), args["vec"][row, j].copy()
            dist = lib.kv_ray(model.address, data.address, ptr(pnt), ptr(vec), None, 1,
                              int(args["bodyexclude"][row, j]), ctypes.byref(geomid), ptr(normal))
            assert args["dist"][row, j] == dist
            assert args["geomid"][row, j] == geomid.value
            assert np.array_equal(args["normal"][row, j], normal)
    assert args["geomid"][1, 1] == -1 and args["dist"][1, 1] == -1


def test_ray_geomgroup_and_static_flag_reach_every_ray(lib, model, batch):
    args = ray_args(normal=None)
    args["pnt"][:, :, :2] = [3.0, 3.0]       # straight down onto the floor only
    batch.ray(**args)
    assert np.all(args["geomid"] == 0)
    args["flg_static"] = False               # the floor is static
    batch.ray(**args)
    assert np.all(args["geomid"] == -1)
    args["flg_static"] = 1
    args["geomgroup"] = np.zeros(6, np.uint8)  # every group off
    batch.ray(**args)
    assert np.all(args["geomid"] == -1)


def test_ray_with_no_rays_still_updates_the_kinematics(batch):
    xpos = batch.output("xpos")
    batch.forward()
    before = xpos.copy()
    batch.state()[2, 1] += 0.5
    assert batch.ray(**ray_args(nray=0)) == 0
    assert np.array_equal(xpos[:2], before[:2])
    assert not np.array_equal(xpos[2], before[2])


@pytest.mark.parametrize("changes, message", [
    (dict(pnt=np.zeros((3, 3))), "pnt must have shape (n, nray, 3), got (3, 3)"),
    (dict(pnt=np.zeros((2, 2, 3))), "pnt must have shape (3, 2, 3), got (2, 2, 3)"),
    (dict(vec=np.zeros((3, 2, 2))), "vec must have shape (3, 2, 3), got (3, 2, 2)"),
    (dict(dist=np.zeros(3)), "dist must have shape (3, 2), got (3,)"),
    (dict(geomid=np.zeros((3, 1), np.int32)), "geomid must have shape (3, 2), got (3, 1)"),
    (dict(bodyexclude=np.zeros((2, 3), np.int32)), "bodyexclude must have shape (3, 2), got (2, 3)"),
    (dict(normal=np.zeros((3, 2))), "normal must have shape (3, 2, 3), got (3, 2)"),
    (dict(geomgroup=np.zeros((6, 1), np.uint8)), "geomgroup must have shape (6,), got (6, 1)"),
    (dict(geomgroup=np.zeros(7, np.uint8)), "geomgroup must have shape (6,), got (7,)"),
    (dict(ids=np.array([0, 1, 3], np.int32)), "simulation ids must be in [0, 3), got 3"),
    (dict(ids=np.array([0, 1, 3], np.int32), dist=read_only(np.zeros((3, 2)))),
     "simulation ids must be in [0, 3), got 3"),
    (dict(dist=read_only(np.zeros((3, 2)))), "array is not writeable"),
    (dict(geomid=read_only(np.zeros((3, 2), np.int32))), "array is not writeable"),
    (dict(normal=read_only(np.zeros((3, 2, 3)))), "array is not writeable"),
])
def test_ray_checks_in_order(lib, batch, changes, message):
    lib.kvtest_batchLogClear()
    with pytest.raises(ValueError) as caught:
        batch.ray(**ray_args(**changes))
    assert str(caught.value) == message
    assert lib.kvtest_batchLogSize() == 0


def test_empty_selection_runs_no_kernel(lib, batch):
    args = ray_args(n=0, ids=np.array([], np.int32))
    xpos = batch.output("xpos")
    batch.forward()
    before = xpos.copy()
    batch.state()[:, 1] += 0.5
    assert batch.ray(**args) == 0
    assert np.array_equal(xpos, before)
