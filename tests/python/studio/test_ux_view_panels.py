"""ux: the visualisation, rendering and visibility-group panels from Python."""
import pytest

import kinevo
from kinevo._studio import ux
from ux_frame_support import headless_window


def test_docstrings_and_defaults():
    assert ux.rendering_gui.__doc__.splitlines()[-1] == (
        "Render the rendering settings UI. Modifies render_flags in place.")
    assert ux.groups_gui.__doc__.splitlines()[-1] == "Render the visibility groups UI."
    assert ux.visualization_gui.__doc__.splitlines()[-1] == "Render the visualization settings UI."
    assert "min_width: typing.SupportsFloat | typing.SupportsIndex = 150.0" in ux.groups_gui.__doc__
    assert "= 150.0) -> None" in ux.visualization_gui.__doc__


def test_panels_draw_on_the_sample_model(sample):
    model, data = sample
    opt = kinevo.KvVisOption()
    cam = kinevo.KvCamera()
    cam.orthographic = 5
    flags = ux.RenderFlags()
    flags.flags = [1, 0, 1] + [0] * 9
    groups_before = list(opt.geomgroup)
    with headless_window() as frame:
        for _ in range(2):
            with frame():
                ux.rendering_gui(model, opt, flags)
                ux.groups_gui(model, opt)
                ux.groups_gui(model, opt, min_width=80.0)
                ux.visualization_gui(model, opt, cam)
                ux.visualization_gui(model, opt, cam, 10.0)
    # Flags the panel left alone keep their values; the record is the same object.
    assert flags.flags == [1, 0, 1] + [0] * 9
    assert list(opt.geomgroup) == groups_before
    # The sections are closed by default: the camera's flag is only normalised once they open, so
    # it is left as it was.
    assert cam.orthographic == 5


def test_arguments_are_checked_before_drawing(sample):
    model, _ = sample
    opt = kinevo.KvVisOption()
    cam = kinevo.KvCamera()
    with pytest.raises(RuntimeError):
        ux.rendering_gui(model, opt, None)
    with pytest.raises(TypeError):
        ux.rendering_gui(model, opt, [0] * 12)
    with pytest.raises(RuntimeError):
        ux.visualization_gui(model, None, cam)
    with pytest.raises(TypeError):
        ux.groups_gui(model, opt, "wide")
    # Without a frame the panels refuse to draw.
    for call in (lambda: ux.rendering_gui(model, opt, ux.RenderFlags()),
                 lambda: ux.groups_gui(model, opt),
                 lambda: ux.visualization_gui(model, opt, cam)):
        with pytest.raises(RuntimeError, match="Dear ImGui"):
            call()


def test_odd_minimum_widths_do_not_break_the_groups(sample):
    model, _ = sample
    opt = kinevo.KvVisOption()
    with headless_window() as frame:
        with frame():
            for width in (0.0, -5.0, float("nan"), float("inf"), 1e-30):
                ux.groups_gui(model, opt, width)
