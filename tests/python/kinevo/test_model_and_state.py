import numpy as np
import pytest

import kinevo


def test_sample_steps_and_state_round_trips(sample):
    model, data = sample
    kinevo.reset_data(model, data, keyframe=0)
    start = data.qpos.copy()
    kinevo.step(model, data, 25)
    assert data.time == pytest.approx(25 * model.opt.timestep)
    assert not np.array_equal(data.qpos, start)

    state = kinevo.get_state(model, data, kinevo.kvtState.INTEGRATION)
    assert state.shape == (kinevo.state_size(model, 0x7FFF),)
    kinevo.step(model, data, 10)
    kinevo.set_state(model, data, state, 0x7FFF)
    assert np.array_equal(kinevo.get_state(model, data, 0x7FFF), state)

    # the same start stepped on a second data gives the same trajectory, bit for bit
    other = kinevo.KvData(model)
    kinevo.set_state(model, other, state, 0x7FFF)
    kinevo.step(model, data, 40)
    kinevo.step(model, other, 40)
    assert np.array_equal(data.qpos, other.qpos)


def test_views_write_through(sample):
    model, data = sample
    data.ctrl[:] = [1.0, 0.0, 0.0]
    data.time = 2.5
    kinevo.forward(model, data)
    assert data.actuator_force[0] == 1.0
    assert data.time == 2.5
    view = data.qpos
    del data
    assert view.shape == (model.nq,)  # the view keeps the data alive


@pytest.mark.parametrize("text, field", [
    ('{"option": {"timestep": 0}}', "option.timestep"),
    ('{"worldbody": {"bodies": [{"joints": [{"type": "spiral"}]}]}}', "worldbody.bodies[0].joints[0].type"),
    ('{"actuators": [{"joint": "missing"}]}', "actuators[0].joint"),
    ('{"sensors": [{"type": "jointpos", "obj": 3}]}', "sensors[0].obj"),
    ('{"worldbody": ', "JSON syntax error"),
    ('{"option": {"timestep": 1e999}}', "model: .*number"),
])
def test_malformed_descriptions_name_the_field(text, field):
    with pytest.raises(ValueError, match=field.replace("[", r"\[").replace("]", r"\]")):
        kinevo.load_model(text)


def test_numbers_too_large_for_the_reader_are_value_errors(tmp_path):
    path = tmp_path / "overflow.json"
    path.write_text("[1e999]")
    with pytest.raises(ValueError, match=f"^could not load model '{path}': [^m]"):
        kinevo.load_model(str(path))
    with pytest.raises(ValueError, match="^model: "):
        kinevo.KvSpec('{"option": {"gravity": [0, 0, 1e999]}}')


def test_models_by_name_path_bytes_and_sizes(tmp_path):
    model = kinevo.load_model(kinevo.SAMPLE_MODEL)
    again = kinevo.KvModel.from_bytes(model.to_bytes())
    assert again.to_bytes() == model.to_bytes()
    with pytest.raises(ValueError, match="bad header"):
        kinevo.KvModel.from_bytes(b"not a model")
    with pytest.raises(FileNotFoundError, match="could not open"):
        kinevo.load_model(str(tmp_path / "absent.json"))

    sized = kinevo.KvModel.from_sizes({"nq": 3, "nv": 3, "njnt": 3, "nbody": 2, "ntree": 1, "nkey": 2})
    assert (sized.nq, sized.nkey, sized.ntree) == (3, 2, 1)
    sized.tree_sleep_policy[0] = 5
    assert sized.tree_sleep_policy[0] == 5
    with pytest.raises(ValueError, match="unknown model count"):
        kinevo.KvModel.from_sizes({"nthing": 1})


PNG_START = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"


@pytest.mark.parametrize("content, error, message", [
    # Descriptions with a JSON typo and a bad field: the file's name, then the description's error.
    (b'{"worldbody": {"bodies": [}}', ValueError,
     "could not load model '{}': JSON syntax error at byte 27: "),
    (b'{"option": {"timestep": 0}}', ValueError, "could not load model '{}': option.timestep: "),
    # A saved model's header on bytes that are no saved model.
    (b"KVMODEL1" + bytes(8), ValueError, "could not load model '{}': "),
    # A picture given for the model by mistake.
    (PNG_START, ValueError,
     "could not load model '{}': the file is not text (byte 0 is 0x89); a model file holds a "
     "JSON description"),
    # Latin-1 text, and a NUL byte after a complete description.
    ('{"worldbody": {"geoms": [{"name": "caf\xe9"}]}}'.encode("latin-1"), ValueError,
     "could not load model '{}': the file is not text (byte 38 is 0xe9)"),
    (b"{}\0", ValueError, "could not load model '{}': the file is not text (byte 2 is 0x00)"),
    # Files that cannot be read raise what Python's own file functions raise for them.
    ("folder", IsADirectoryError, "could not open resource '{}': it is a directory, not a file"),
    ("missing", FileNotFoundError, "could not open resource '{}'"),
    ("under a file", NotADirectoryError, "could not open resource '{}'"),
])
def test_files_that_hold_no_model_are_refused_by_name(tmp_path, content, error, message):
    path = tmp_path / "model.png"
    if content == "folder":
        path.mkdir()
    elif content == "under a file":
        path.write_text("{}")
        path = path / "model.json"
    elif content != "missing":
        path.write_bytes(content)
    for load in (kinevo.load_model, kinevo.KvModel.load, kinevo.KvSpec):
        with pytest.raises(error) as refused:
            load(str(path))
        assert type(refused.value) is error
        assert str(refused.value).startswith(message.format(path))


def test_a_path_with_a_nul_byte_is_refused(tmp_path):
    path = tmp_path / "model.json"
    path.write_text("{}")
    for load in (kinevo.load_model, kinevo.KvModel.load, kinevo.KvSpec):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            load(f"{path}\0.png")


def test_out_of_range_arguments_are_refused(sample):
    model, data = sample
    assert model.id2name(int(kinevo.kvtObj.BODY), model.nbody) is None
    assert model.id2name(int(kinevo.kvtObj.BODY), -1) is None
    assert model.name2id(int(kinevo.kvtObj.JOINT), "swing") == 0
    with pytest.raises(IndexError):
        kinevo.reset_data(model, data, keyframe=model.nkey)
    with pytest.raises(ValueError, match="state signature"):
        kinevo.get_state(model, data, 0x8000)
    with pytest.raises(ValueError, match="shape"):
        kinevo.set_state(model, data, np.zeros(3), 0x7FFF)
    other = kinevo.load_model('{"worldbody": {"bodies": [{"joints": [{"type": "slide"}]}]}}')
    with pytest.raises(kinevo.EngineError, match="made for a model of other sizes"):
        kinevo.step(other, data)


def test_spec_options_compile_into_the_model():
    spec = kinevo.KvSpec(kinevo.SAMPLE_MODEL)
    spec.option.timestep = 0.005
    assert spec.compile().opt.timestep == 0.005
    with pytest.raises(ValueError, match="option.timestep"):
        kinevo.KvSpec('{"option": {"timestep": -2}}')


def test_visual_wrappers():
    camera = kinevo.KvCamera()
    camera.type = int(kinevo.kvtCamera.TRACKING)
    camera.lookat[:] = [1, 2, 3]
    assert camera.type == 1 and list(camera.lookat) == [1, 2, 3]
    assert camera.address != 0
    geom = kinevo.KvGeom.null()
    assert geom.is_null and geom.address == 0
    with pytest.raises(ValueError, match="no struct"):
        geom.type
    assert kinevo.KvVisOption().flags.shape == (31,)
    assert kinevo.KvPerturb().refquat.shape == (4,)


def test_a_model_from_distinct_counts_steps():
    primes = iter([2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73,
                   79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139])
    names = ["nq", "nv", "nu", "na", "nactuator", "nJmom", "nbody", "nmocap", "njnt", "ntree", "nbvh",
             "nbvhdynamic", "nM", "nD", "ngeom", "nsite", "ncam", "nlight", "nflex", "nflexvert",
             "nflexedge", "nflexelem", "nflexelemkrot", "nflexedgeJ", "neq", "ntendon", "nJten",
             "nwrap", "nplugin", "nplastic", "nuserdata", "nsensordata", "npluginstate", "nhistory"]
    counts = dict(zip(names, primes))
    model = kinevo.KvModel.from_sizes(counts)
    assert all(getattr(model, name) == value for name, value in counts.items())
    model.opt.enableflags = 0x10
    data = kinevo.KvData(model)
    kinevo.step(model, data, 3)
    assert data.time == pytest.approx(3 * model.opt.timestep)
    assert data.qpos.shape == (counts["nq"],) and data.mocap_pos.shape == (counts["nmocap"], 3)
