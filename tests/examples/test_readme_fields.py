"""The README's table of the model's sizes and the data's arrays holds: each field it lists exists
with the type or shape it gives, the coordinates per joint type are as it says, and the poses are
in the frames and order it says, computed when it says."""
import json
import re
from pathlib import Path

import numpy as np
import pytest

import kinevo

REPO = Path(__file__).resolve().parents[2]


def table():
    """(names, type or shapes, holds) per row of the table in "A model: load and step"."""
    text = (REPO / "README.md").read_text(encoding="utf-8")
    start = text.index("\n## A model: load and step\n")
    section = text[start:text.index("\n## ", start + 1)]
    rows = []
    for line in section.splitlines():
        if line.startswith("| `"):
            names, kind, holds = (cell.strip() for cell in line.strip("|").split(" | "))
            rows.append((re.findall(r"`([\w.]+)`", names), kind, holds))
    return rows


def row_holding(name):
    return next(row for row in table() if name in row[0])


def test_each_field_has_the_type_or_shape_the_table_gives():
    model = kinevo.load_model("sample")  # hinge, slide and free joints, sensors of several sizes
    data = kinevo.KvData(model)
    objects = {"model": model, "data": data}
    seen = set()
    for names, kind, _ in table():
        shapes = re.findall(r"`(\([^)]*\))`", kind)
        assert kind in ("int", "float") or len(shapes) == len(names), (names, kind)
        for i, name in enumerate(names):
            owner, _, field = name.partition(".")
            value = objects[owner]
            for part in field.split("."):
                value = getattr(value, part)
            seen.add(name)
            if kind in ("int", "float"):
                assert type(value).__name__ == kind, (name, type(value))
                continue
            sizes = [getattr(model, size) if size.isidentifier() else int(size)
                     for size in re.findall(r"\w+", shapes[i])]
            assert isinstance(value, np.ndarray), name
            assert value.shape == tuple(sizes) and value.dtype == np.float64, (name, value.shape)
            assert value.flags.writeable, name
    # What the newcomer looked for is there.
    assert {"model.nq", "model.nsensordata", "data.qpos", "data.sensordata",
            "data.xmat"} <= seen


def test_coordinates_per_joint_type():
    holds = row_holding("model.nq")[2]
    claims = re.findall(r"(\d+) and (\d+) for an? (\w+)(?: or (\w+))? joint", holds)
    assert claims, holds
    checked = set()
    for nq, nv, *types in claims:
        for joint in filter(None, types):
            model = kinevo.load_model(json.dumps({"worldbody": {"bodies": [
                {"name": "b", "joints": [{"type": joint}], "geoms": [{"size": [0.1]}]}]}}))
            assert (model.nq, model.nv) == (int(nq), int(nv)), joint
            checked.add(joint)
    assert checked == {"hinge", "slide", "ball", "free"}


def test_poses_are_in_the_world_and_follow_forward():
    model = kinevo.load_model(REPO / "examples" / "models" / "arm.json")
    data = kinevo.KvData(model)
    body = lambda name: model.name2id(int(kinevo.kvtObj.BODY), name)  # noqa: E731
    upper, fore = body("upper"), body("fore")
    assert model.id2name(int(kinevo.kvtObj.BODY), 0) == "world"  # body 0 is the world

    data.qpos[0] = 0.7  # the shoulder, a hinge about y
    # Written into the engine's memory, but the poses follow only with forward.
    assert np.allclose(data.xpos, 0)
    kinevo.forward(model, data)
    half = 0.35
    assert data.xquat[upper] == pytest.approx([np.cos(half), 0, np.sin(half), 0])  # w, x, y, z
    # Row by row: the matrix turns the forearm's offset in the upper arm's frame into the world's.
    rotation = data.xmat[upper].reshape(3, 3)
    assert data.xpos[fore] - data.xpos[upper] == pytest.approx(rotation @ [0, 0, 0.6])

    # A step computes the poses from the positions it starts from; forward from those it ends at.
    before = np.array(data.xpos)
    kinevo.step(model, data)
    assert not np.array_equal(data.qpos[:1], [0.7])
    assert np.array_equal(data.xpos, before)
    kinevo.forward(model, data)
    assert not np.allclose(data.xpos, before)


def test_sensordata_follows_the_models_sensor_order():
    model = kinevo.load_model("sample")  # its first sensor is the "swing" joint's position
    data = kinevo.KvData(model)
    data.qpos[0] = 0.6
    kinevo.forward(model, data)
    assert data.sensordata[0] == pytest.approx(0.6)
    kinevo.step(model, data)  # computed from the positions the step started from
    assert data.sensordata[0] == pytest.approx(0.6) and data.qpos[0] != pytest.approx(0.6)
