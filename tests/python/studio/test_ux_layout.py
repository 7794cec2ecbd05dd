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


# A layout the user arranged: "Console" and "Inspector" as tabs across the top quarter, the
# workspace at the lower left, "Options" at the lower right.
ARRANGED = ("Version=1\nSplit=Y 0.25\nPane=1\nTab=Console\nTab=Inspector\nSplit=X 0.5\n"
            "Central=\nPane=0\nTab=Options\n")


def dock_section(text):
    """The dock layout section of a settings text, header included."""
    start = text.index("[DockLayout][0x")
    end = text.find("\n\n", start)
    return text[start:end + 1]


def test_the_layout_goes_into_the_settings_file_and_comes_back(tmp_path):
    ini = str(tmp_path / "settings.ini")
    with headless_window(1280, 720) as frame:
        with frame():
            default = ux.configure_docking_layout()
        ux.save_settings(ux.GuiTheme.DARK, ini)
    text = open(ini).read()
    section = dock_section(text)
    assert "Tab=Explorer\nTab=Editor\nTab=Inspector\n" in section
    assert text.index("[DockLayout]") < text.index("[Studio][UX]")

    # The file rewritten with an arranged layout: the next start shows it.
    header = section.splitlines()[0]
    with open(ini, "w") as f:
        f.write(text.replace(section, header + "\n" + ARRANGED))
    with headless_window(1280, 720) as frame:
        assert ux.load_settings(ini) == ux.GuiTheme.DARK
        with frame():
            arranged = ux.configure_docking_layout()
        x, y, w, h = arranged
        assert (x, w) == (0.0, 640.0)
        # Below the top quarter of the dock area, down to its bottom.
        assert y > default[1] and y + h == 720 - 32
        ux.save_settings(ux.GuiTheme.DARK, ini)
        assert dock_section(open(ini).read()) == header + "\n" + ARRANGED

        # reset_config: the file forgets the layout, and loading it brings the default back.
        ux.reset_config(ini)
        assert open(ini).read() == "\n\n"
        ux.load_settings(ini)
        with frame():
            assert ux.configure_docking_layout() == default


def test_a_damaged_layout_gives_the_default_and_the_rest_still_loads(tmp_path):
    # (The warning it logs is checked by the C++ tests: log handlers vary within a Python run.)
    ini = tmp_path / "settings.ini"
    with headless_window(1280, 720) as frame:
        with frame():
            default = ux.configure_docking_layout()
        ux.save_settings(ux.GuiTheme.LIGHT, str(ini))
    section = dock_section(ini.read_text())
    header = section.splitlines()[0]
    for damaged in ("Version=1\nSplit=X 7\nCentral=\n", "Version=9\n", "\x00\xff garbage\n",
                    "Version=1\n" + "Split=X 0.5\n" * 100000):
        ini.write_text(ini.read_text().replace(dock_section(ini.read_text()), header + "\n" + damaged)
                       .replace("theme=0", "theme=2"))
        with headless_window(1280, 720) as frame:
            assert ux.load_settings(str(ini)) == ux.GuiTheme.CLASSIC
            with frame():
                assert ux.configure_docking_layout() == default
        ini.write_text(ini.read_text().replace("theme=2", "theme=0"))
