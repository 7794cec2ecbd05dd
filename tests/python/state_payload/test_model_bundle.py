"""The model bundle: the saved model and the texture files it names, for the web viewer."""
import json
import struct
import warnings

import pytest

import kinevo
from kinevo._studio import state_payload as sp

LEFT_OUT = "texture left out of the model bundle: "


def bundle_bytes(model=b"MODEL", count=None, records=(), version=1, raw_records=b""):
    body = b"".join(struct.pack("<IQ", len(p), len(d)) + p + d for p, d in records)
    count = len(records) if count is None else count
    return (b"KVBD" + struct.pack("<IQQ", version, len(model), count) + model + body
            + raw_records)


@pytest.fixture
def folder(tmp_path, monkeypatch):
    """A working folder holding model/ with two texture files, and a file outside model/."""
    (tmp_path / "model" / "textures").mkdir(parents=True)
    (tmp_path / "model" / "a.ppm").write_bytes(b"AAAA")
    (tmp_path / "model" / "textures" / "b.ppm").write_bytes(b"BB")
    (tmp_path / "secret.ppm").write_bytes(b"SECRET")
    monkeypatch.chdir(tmp_path)
    return tmp_path


def load(folder, textures, path="model/model.json"):
    description = {"textures": [dict(t, name=f"t{i}") for i, t in enumerate(textures)]}
    (folder / "model" / "model.json").write_text(json.dumps(description))
    return kinevo.load_model(path)


@pytest.mark.parametrize("how", ["relative", "absolute", "absolute, elsewhere"])
def test_bundle_carries_the_textures_the_model_names(folder, monkeypatch, how):
    path = "model/model.json" if how == "relative" else str(folder / "model" / "model.json")
    model = load(folder, [{"file": "a.ppm"},
                          {"builtin": "flat", "width": 2, "height": 2},
                          {"file": "textures/b.ppm"},
                          {"file": "a.ppm"}], path)
    if how.endswith("elsewhere"):
        monkeypatch.chdir("/")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        data = sp.serialize_model_bundle(model)
    model_bytes, records = sp.parse_model_bundle(data)
    assert model_bytes == model.to_bytes()
    # The paths as the model file writes them, relative to its folder.
    assert records == [("a.ppm", b"AAAA"), ("textures/b.ppm", b"BB")]
    assert data[:24] == b"KVBD" + struct.pack("<IQQ", 1, len(model_bytes), 2)
    assert kinevo.KvModel.from_bytes(model_bytes).ntex == 4


def test_texture_files_outside_the_models_folder_are_left_out(folder):
    absolute = str(folder / "secret.ppm")
    model = load(folder, [{"file": "missing.ppm"}, {"file": "../secret.ppm"},
                          {"file": absolute}, {"file": "font:a.ppm"}, {"file": "a.ppm"},
                          {"file": "missing.ppm"}, {"file": "textures/../../secret.ppm"}],
                 str(folder / "model" / "model.json"))
    with pytest.warns(UserWarning) as caught:
        data = sp.serialize_model_bundle(model)
    texts = [str(w.message) for w in caught]
    assert len(texts) == 5
    assert texts[0].startswith(LEFT_OUT + "missing.ppm: ")
    assert texts[1:] == [LEFT_OUT + "../secret.ppm: path is outside the model's folder",
                         LEFT_OUT + absolute + ": path is outside the model's folder",
                         LEFT_OUT + "font:a.ppm: path is outside the model's folder",
                         LEFT_OUT + "textures/../../secret.ppm: path is outside the model's folder"]
    assert all(w.category is UserWarning for w in caught)
    _, records = sp.parse_model_bundle(data)
    assert records == [("a.ppm", b"AAAA")]
    assert b"SECRET" not in data


def test_a_warning_turned_error_returns_nothing(folder):
    model = load(folder, [{"file": "missing.ppm"}])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="missing.ppm"):
            sp.serialize_model_bundle(model)


def test_model_without_texture_files():
    model = kinevo.load_model("sample")
    data = sp.serialize_model_bundle(model)
    assert len(data) == 24 + len(model.to_bytes())
    assert struct.unpack_from("<Q", data, 16)[0] == 0
    assert sp.parse_model_bundle(data) == (model.to_bytes(), [])


def test_parse_ignores_trailing_bytes():
    data = bundle_bytes(records=[(b"p", b"d")])
    assert sp.parse_model_bundle(data + b"junk") == (b"MODEL", [("p", b"d")])
    assert sp.parse_model_bundle(bundle_bytes(count=0) + b"junk") == (b"MODEL", [])


@pytest.mark.parametrize("data", [
    b"",
    bundle_bytes()[:23],
    b"KVBX" + bundle_bytes()[4:],
    bundle_bytes(version=2),
    bundle_bytes()[:-1],                                             # model runs past the end
    b"KVBD" + struct.pack("<IQQ", 1, 2**64 - 1, 0),                 # model size 2^64-1
    bundle_bytes(count=2, records=[(b"p", b"d")]),                  # fewer records than counted
    bundle_bytes(count=1, raw_records=b"\0" * 11),                  # record head cut short
    bundle_bytes(count=1, raw_records=struct.pack("<IQ", 1, 2) + b"pd"),   # data one byte short
    bundle_bytes(count=1, raw_records=struct.pack("<IQ", 3, 0) + b"pp"),   # path one byte short
    bundle_bytes(count=1, raw_records=struct.pack("<IQ", 2**32 - 1, 0) + b"p"),
    bundle_bytes(count=1, raw_records=struct.pack("<IQ", 1, 2**64 - 1) + b"pd"),
    bundle_bytes(count=1, raw_records=struct.pack("<IQ", 1, 2**64 - 13) + b"pd"),
    bundle_bytes(count=2**32 - 1, records=[(b"p", b"d")]),
], ids=["empty", "23 bytes", "magic", "version 2", "model short", "model huge", "count lies",
        "head short", "data short", "path short", "path huge", "data huge", "data wraps",
        "count huge"])
def test_malformed_bundles_are_refused(data):
    with pytest.raises(ValueError, match="^malformed model bundle$"):
        sp.parse_model_bundle(data)


def test_parse_argument_errors():
    with pytest.raises(UnicodeDecodeError):
        sp.parse_model_bundle(bundle_bytes(records=[(b"\xff\xfe", b"d")]))
    for call in (lambda: sp.parse_model_bundle(bytearray(bundle_bytes())),
                 lambda: sp.parse_model_bundle(data=bundle_bytes()),
                 lambda: sp.serialize_model_bundle(model=kinevo.load_model("sample")),
                 lambda: sp.serialize_model_bundle(kinevo.KvCamera()),
                 lambda: sp.serialize_model_bundle(None)):
        with pytest.raises(TypeError):
            call()
