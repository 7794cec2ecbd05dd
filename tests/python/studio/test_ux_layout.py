"""ux: the docking layout of a frame."""
import pytest

from kinevo._studio import ux
from ux_frame_support import headless_window


def test_signature_and_docstring():
    doc = ux.configure_docking_layout.__doc__
    assert "show_toolbar: bool = True, show_status_bar: bool = True" in doc
    assert doc.splitlines()[-1] == (
        "Configure the docking layout with Options (left) and Inspector (right) panes. "
        "Returns (x, y, w, h) of the central workspace area.")


def test_outside_a_frame_it_refuses():
    with pytest.raises(RuntimeError, match="Dear ImGui"):
        ux.configure_docking_layout()


def test_the_workspace_is_the_same_every_frame_and_follows_the_bars():
    with headless_window(1280, 720) as frame:
        with frame():
            first = ux.configure_docking_layout()
        with frame():
            again = ux.configure_docking_layout(show_toolbar=True, show_status_bar=True)
        assert isinstance(first, tuple) and len(first) == 4
        assert all(isinstance(v, float) for v in first)
        assert again == first
        x, y, w, h = first
        # 15% on the left, a right column of 22% of the rest, 42% of the centre on its right.
        assert (x, w) == (192.0, 491.0)
        with frame():
            bare = ux.configure_docking_layout(False, False)
        # Without the tool bar the workspace starts one tool bar higher (36 pixels at scale 1).
        assert bare[1] == pytest.approx(y - 36, abs=0.5)


def test_flags_take_bools_only():
    with headless_window() as frame:
        with frame():
            with pytest.raises(TypeError):
                ux.configure_docking_layout("yes")
