"""kinevo._studio.ux value types: RenderFlags, GuiTheme, UxState and MIN_FLY_SPEED."""
import operator
import struct

import pytest


def test_registration_order(ux):
    # Types come before the functions that use them; other areas register in between.
    order = ["RenderFlags", "GuiTheme", "UxState", "reset_history", "record_history",
             "load_history_frame", "MIN_FLY_SPEED"]
    names = [name for name in vars(ux) if name in order]
    assert names == order
    assert [name for name in vars(ux) if not name.startswith("__")][0] == "RenderFlags"


def test_render_flags(ux):
    flags = ux.RenderFlags()
    assert flags.flags == [0] * 12
    flags.flags = tuple(range(12))
    assert flags.flags == list(range(12))
    for bad in ([1] * 11, [1] * 13, [0] * 11 + [256], [0] * 11 + [-1], b"\x01" * 12, "a" * 12):
        with pytest.raises(TypeError):
            flags.flags = bad
        assert flags.flags == list(range(12))
    returned = flags.flags
    returned[0] = 99
    assert flags.flags[0] == 0
    assert "FixedSize(12)" in str(ux.RenderFlags.flags.fget.__doc__)


def test_gui_theme(ux):
    assert ux.GuiTheme(1) == ux.GuiTheme.DARK
    assert int(ux.GuiTheme.CLASSIC) == 2
    assert operator.index(ux.GuiTheme.LIGHT) == 0
    assert ux.GuiTheme.DARK.name == "DARK"
    assert not hasattr(ux, "DARK") and not hasattr(ux, "LIGHT")


def test_no_type_of_the_submodule_has_a_docstring(ux):
    types = {name: value for name, value in vars(ux).items() if isinstance(value, type)}
    assert {"RenderFlags", "GuiTheme", "UxState", "CameraMotion", "PickResult"} <= set(types)
    assert {name: t.__doc__ for name, t in types.items() if t.__doc__ is not None} == {}
    assert ux.GuiTheme.DARK.__doc__ is None and ux.ZOOM.__doc__ is None


def test_min_fly_speed(ux):
    assert ux.MIN_FLY_SPEED == 0.0010000000474974513
    assert ux.MIN_FLY_SPEED == struct.unpack("f", struct.pack("f", 0.001))[0]


def test_new_ux_state(ux):
    state = ux.UxState()
    assert state.camera_index == -3
    assert state.key_idx == -1
    assert state.speed_index == 0
    assert state.state == []
    assert state.state_sig == 0
    assert state.watch_field_index == 0
    assert state.nthread == 0
    assert state.update_threadpool is False
    assert state.sim_head_time == 0.0
    assert state.history_size == 0
    assert state.history_index == 0
    assert state.watch_field_name == ""
    assert not hasattr(state, "gizmo_transition") and not hasattr(state, "timeline")


def test_ux_state_members(ux):
    state = ux.UxState()
    values = [1.5, 2, -3]
    state.state = values
    values.append(4)
    assert state.state == [1.5, 2.0, -3.0]
    state.state.append(7)  # a copy
    assert state.state == [1.5, 2.0, -3.0]
    state.sim_head_time = 12.25
    assert state.sim_head_time == 12.25
    state.update_threadpool = True
    assert state.update_threadpool is True
    for name in ("state_sig", "watch_field_index", "camera_index", "key_idx", "nthread"):
        setattr(state, name, -2**31)
        assert getattr(state, name) == -2**31
        with pytest.raises(TypeError):
            setattr(state, name, 2**31)
        assert getattr(state, name) == -2**31


# (history_size, history_index) writes in order, and what each reads back as.
CLAMP_CASES = [
    ([("history_index", -4)], (0, 0)),
    ([("history_size", -5)], (0, 0)),
    ([("history_size", 10), ("history_index", -20)], (10, -9)),
    ([("history_size", 10), ("history_index", 3)], (10, 0)),
    ([("history_size", 10), ("history_index", -4)], (10, -4)),
    ([("history_size", 10), ("history_index", -4), ("history_size", 3)], (3, -2)),
    ([("history_size", 10), ("history_index", -4), ("history_size", 6)], (6, -4)),
    ([("history_size", 10), ("history_index", -4), ("history_size", 0)], (0, 0)),
]


@pytest.mark.parametrize("writes,expected", CLAMP_CASES)
def test_history_setters_clamp(ux, writes, expected):
    state = ux.UxState()
    for name, value in writes:
        setattr(state, name, value)
    assert (state.history_size, state.history_index) == expected


def test_speed_index_is_refused_outside_the_speed_labels(ux):
    state = ux.UxState()
    state.speed_index = 30
    assert state.speed_index == 30
    for bad in (31, -1, 1000):
        with pytest.raises(ValueError, match=f"^speed_index must lie in 0 to 30, got {bad}$"):
            state.speed_index = bad
        assert state.speed_index == 30


def test_watch_field_name(ux):
    state = ux.UxState()
    state.watch_field_name = "x" * 300
    assert state.watch_field_name == "x" * 255
    state.watch_field_name = "qpos"
    assert state.watch_field_name == "qpos"
    state.watch_field_name = "%s%n%s"  # the text is never a format
    assert state.watch_field_name == "%s%n%s"
    state.watch_field_name = "act\0ignored"
    assert state.watch_field_name == "act"
    # 255 bytes would end inside the 128th two-byte character: the name stops before it.
    state.watch_field_name = "x" + "\u00e9" * 128
    assert state.watch_field_name == "x" + "\u00e9" * 127
    state.watch_field_name = "\u20ac" * 100
    assert state.watch_field_name == "\u20ac" * 85
