"""ux: the settings file, the theme and the context functions, under a temporary HOME."""
import os

import pytest

from kinevo._studio import ux

GuiTheme = ux.GuiTheme


@pytest.fixture
def home(tmp_path, monkeypatch):
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("USERPROFILE", "/nowhere")
    return tmp_path


def test_default_path_follows_home_then_userprofile(monkeypatch):
    monkeypatch.setenv("HOME", "C:/Users/a")
    assert ux.get_default_ini_path() == "C:/Users/a/.kinevo.ini"
    monkeypatch.delenv("HOME")
    monkeypatch.setenv("USERPROFILE", "/profile")
    assert ux.get_default_ini_path() == "/profile/.kinevo.ini"
    monkeypatch.delenv("USERPROFILE")
    assert ux.get_default_ini_path() == "./.kinevo.ini"


def test_default_path_must_be_utf8(monkeypatch):
    monkeypatch.setitem(os.environb, b"HOME", b"/tmp/\xff")
    with pytest.raises(UnicodeDecodeError):
        ux.get_default_ini_path()


def test_round_trip_under_temporary_home(home):
    ini = home / ".kinevo.ini"
    assert ux.load_theme(def_theme=GuiTheme.DARK) == GuiTheme.DARK  # no file yet
    ux.reset_config()
    assert ini.read_bytes() == b"\n\n"
    assert ux.load_theme() == GuiTheme.LIGHT
    ux.save_settings(GuiTheme.CLASSIC)
    assert ini.read_bytes() == b"\n[Studio][UX]\ntheme=2\n"
    assert ux.load_theme("", GuiTheme.DARK) == GuiTheme.CLASSIC
    assert ux.load_settings(str(ini).encode(), GuiTheme.LIGHT) == GuiTheme.CLASSIC
    assert sorted(os.listdir(home)) == [".kinevo.ini"]


def test_save_keeps_studio_sections(home):
    ini = home / "settings.ini"
    ini.write_bytes(b"[Studio][UX]\r\ntheme=0\r\nfont=3\r\n[Studio][Recent]\r\na=b\r\n[Other]\r\nx=y\r\n")
    ux.save_settings(GuiTheme.DARK, str(ini))
    assert ini.read_bytes() == b"\n[Studio][UX]\ntheme=1\nfont=3\n\n[Studio][Recent]\na=b\n"


@pytest.mark.parametrize("value, error, text", [
    ("x", ValueError, "invalid stoi argument"),
    ("", ValueError, "invalid stoi argument"),
    ("2147483648", IndexError, "stoi argument out of range"),
])
def test_bad_theme_values(home, value, error, text):
    ini = home / "settings.ini"
    ini.write_text(f"[Studio][UX]\ntheme={value}\n")
    for load in (ux.load_theme, ux.load_settings):
        with pytest.raises(error, match=f"^{text}$"):
            load(str(ini))


@pytest.mark.parametrize("value, expected", [("2", 2), (" 2x", 2), ("1x", 1), ("7", 7)])
def test_theme_values_read_as_their_leading_number(home, value, expected):
    ini = home / "settings.ini"
    ini.write_text(f"[Studio][UX]\ntheme={value}\n")
    assert int(ux.load_theme(str(ini))) == expected


def test_failed_writes_raise_oserror(home):
    target = home / "a_folder"
    target.mkdir()
    with pytest.raises(OSError) as info:
        ux.save_settings(GuiTheme.DARK, str(target))
    assert info.value.filename == str(target)
    with pytest.raises(OSError):
        ux.reset_config(str(home / "missing" / "x.ini"))
    assert sorted(os.listdir(home)) == ["a_folder"]


def test_context_addresses_are_checked():
    for bad in (0, 12345, -1, id(object())):
        with pytest.raises(ValueError):
            ux.set_imgui_context(bad)
        with pytest.raises(ValueError):
            ux.set_implot_context(bad)
    with pytest.raises(TypeError):
        ux.set_imgui_context(1.0)


def test_drawing_needs_a_context_and_a_frame():
    assert ux.unwind_imgui_frame() is False
    for call in (lambda: ux.setup_theme(GuiTheme.DARK),
                 lambda: ux.theme_menu_gui(GuiTheme.DARK),
                 lambda: ux.theme_select_gui(GuiTheme.DARK),
                 ux.console_gui,
                 lambda: ux.console_status_gui(False)):
        with pytest.raises(RuntimeError, match="Dear ImGui"):
            call()


def test_docstrings_and_defaults():
    assert ux.load_theme.__doc__.splitlines()[-1] == "Loads the GUI theme from an INI file."
    assert "ini_path: str = ''" in ux.load_theme.__doc__
    assert ux.reset_config.__doc__.splitlines()[-1] == "Resets the configuration INI file."


def test_registration_order():
    ours = ["setup_theme", "set_imgui_context", "set_implot_context", "unwind_imgui_frame",
            "reset_history", "record_history", "load_history_frame",
            "theme_select_gui", "theme_menu_gui", "get_default_ini_path", "load_theme",
            "load_settings", "save_settings", "reset_config",
            "init_console", "clear_console", "add_console_message", "ConsoleCounts",
            "get_console_counts", "get_console_lines", "console_gui", "console_status_gui",
            "MIN_FLY_SPEED"]
    names = [name for name in vars(ux) if name in ours]
    assert names == ours
