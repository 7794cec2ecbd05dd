"""Text fields of the ux types take str or UTF-8 bytes; bytes that are not UTF-8 are refused when
set (ValueError), so that reading the field back always gives a str."""
import pytest


def pip_name_setter(ux):
    source = ux.PipSource("kept")

    def put(value):
        source.name = value
    return put, lambda: source.name


def pip_constructor(ux):
    made = [ux.PipSource("kept")]

    def put(value):
        made[0] = ux.PipSource(value, 0, 1.0)
    return put, lambda: made[0].name


def watch_field_name_setter(ux):
    state = ux.UxState()
    state.watch_field_name = "kept"

    def put(value):
        state.watch_field_name = value
    return put, lambda: state.watch_field_name


# Each way in: (how a text is put into an object holding "kept" and read back, the field's name)
WAYS = {
    "PipSource.name": (pip_name_setter, "name"),
    "PipSource()": (pip_constructor, "name"),
    "UxState.watch_field_name": (watch_field_name_setter, "watch_field_name"),
}


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("value, byte, position", [
    (b"\xff", "0xff", 0),          # never starts a character
    (b"cam\xc3", "0xc3", 3),       # cut inside a character
    (b"\xed\xa0\x80", "0xed", 0),  # an encoded surrogate
    (b"\xc0\xaf", "0xc0", 0),      # an overlong form
])
def test_bytes_that_are_not_utf8_are_refused_and_change_nothing(ux, way, value, byte, position):
    make, name = WAYS[way]
    put, read = make(ux)
    with pytest.raises(ValueError) as caught:
        put(value)
    assert str(caught.value) == (
        f"{name} must be UTF-8 text: byte {byte} at position {position} is not UTF-8")
    assert read() == "kept"


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("value, expected", [
    (b"c\xc3\xa9l\xc3\xa8bre", "c\u00e9l\u00e8bre"),
    ("\u20ac side", "\u20ac side"),
    (b"", ""),
])
def test_utf8_bytes_and_str_read_back_as_str(ux, way, value, expected):
    put, read = WAYS[way][0](ux)
    put(value)
    assert read() == expected
