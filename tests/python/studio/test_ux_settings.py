"""ux: the settings file, the theme and the context functions, under a temporary HOME."""
import os

import pytest

from kinevo import _studio
from kinevo._studio import ux

import process_ends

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
    for bad in (12345, -1, id(object())):
        with pytest.raises(ValueError, match="neither 0 nor a live"):
            ux.set_imgui_context(bad)
        with pytest.raises(ValueError, match="neither 0 nor a live"):
            ux.set_implot_context(bad)
    with pytest.raises(TypeError):
        ux.set_imgui_context(1.0)


def test_zero_makes_no_context_current_and_a_saved_context_comes_back():
    ui = _studio.headless_ui.HeadlessUi("contexts")
    window = _studio.window
    ux.set_imgui_context(0)
    ux.set_implot_context(0)
    assert (window.GetImGuiContext(), window.GetImPlotContext()) == (0, 0)
    with pytest.raises(RuntimeError, match="No current Dear ImGui context."):
        ux.setup_theme(GuiTheme.DARK)

    # The pattern of a caller that draws into another context for a while: save what is current
    # (here none), switch, restore.
    saved = (window.GetImGuiContext(), window.GetImPlotContext())
    ux.set_imgui_context(ui.get_context())
    ux.set_implot_context(ui.get_implot_context())
    assert window.GetImGuiContext() == ui.get_context()
    ux.setup_theme(GuiTheme.DARK)
    ux.set_imgui_context(saved[0])
    ux.set_implot_context(saved[1])
    assert (window.GetImGuiContext(), window.GetImPlotContext()) == (0, 0)
    del ui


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
    assert ux.reset_config.__doc__.splitlines()[-1] == (
        "Resets the configuration INI file. Raises OSError when it cannot be written.")
    assert ux.save_settings.__doc__.splitlines()[-1] == (
        "Saves settings and theme to an INI file. Raises OSError when it cannot be written.")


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


SETTINGS_LIMIT = 16 * 1024 * 1024


def run_child(code, **kwargs):
    """Runs `code` in a fresh interpreter with the test paths, at most 3 GiB of address space."""
    import resource
    import sys

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))

    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return process_ends.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True,
                            text=True, preexec_fn=limit, **kwargs)


def test_only_regular_files_up_to_the_limit_are_read(tmp_path):
    fifo = tmp_path / "fifo.ini"
    os.mkfifo(fifo)
    big = tmp_path / "big.ini"
    with open(big, "wb") as f:
        f.write(b"[Studio][UX]\ntheme=2\n")
        f.truncate(SETTINGS_LIMIT + 1)
    code = f"""
from kinevo._studio import ux
for path in ("/dev/zero", {str(fifo)!r}, {str(big)!r}):
    for call in (lambda: ux.load_theme(path), lambda: ux.load_settings(path),
                 lambda: ux.save_settings(ux.GuiTheme.DARK, path)):
        try:
            call()
            print("read", path)
        except ValueError as e:
            print(e)
"""
    proc = run_child(code)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    expected = [f"Settings file {p} is not a regular file" for p in ("/dev/zero", fifo)]
    expected.append(f"Settings file {big} is larger than 16777216 bytes")
    assert lines == [line for line in expected for _ in range(3)]
    # Nothing was written: the big file keeps its bytes.
    assert big.stat().st_size == SETTINGS_LIMIT + 1
    assert sorted(os.listdir(tmp_path)) == ["big.ini", "fifo.ini"]
    with pytest.raises(ValueError, match="fifo.ini is not a regular file"):
        ux.reset_config(str(fifo))
    assert fifo.is_fifo()
    # A folder cannot be read: it counts as a missing file (a save to it fails to write).
    assert ux.load_theme(str(tmp_path), GuiTheme.DARK) == GuiTheme.DARK

    at_limit = tmp_path / "at_limit.ini"
    with open(at_limit, "wb") as f:
        f.write(b"[Studio][UX]\ntheme=2\n")
        f.truncate(SETTINGS_LIMIT)
    assert ux.load_theme(str(at_limit)) == GuiTheme.CLASSIC


def test_save_keeps_the_mode_and_follows_links(home):
    ini = home / "settings.ini"
    ini.write_text("[Studio][Recent]\na=b\n")
    ini.chmod(0o600)
    ux.save_settings(GuiTheme.DARK, str(ini))
    assert ini.stat().st_mode & 0o7777 == 0o600
    ini.chmod(0o640)
    ux.reset_config(str(ini))
    assert ini.stat().st_mode & 0o7777 == 0o640

    link = home / "link.ini"
    link.symlink_to(ini)
    ux.save_settings(GuiTheme.CLASSIC, str(link))
    assert link.is_symlink() and ux.load_theme(str(ini)) == GuiTheme.CLASSIC
    assert ini.stat().st_mode & 0o7777 == 0o640
    assert sorted(os.listdir(home)) == ["link.ini", "settings.ini"]

    fresh = home / "fresh.ini"
    ux.save_settings(GuiTheme.DARK, str(fresh))
    assert fresh.stat().st_mode & 0o7777 == 0o644


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to hand the file to another user")
def test_writable_file_in_a_read_only_folder_is_written_in_place():
    import shutil
    import tempfile
    # The writer is an unprivileged user, for whom the folder is read-only. The child imports the
    # module before it becomes that user, so the checkout's folder need not be open to it.
    nobody = 65534
    folder = tempfile.mkdtemp(prefix="kv-settings-")
    try:
        os.chmod(folder, 0o755)
        ini = os.path.join(folder, "settings.ini")
        with open(ini, "w") as f:
            f.write("[Studio][Recent]\na=b\n[Other]\nz=" + "w" * 5000 + "\n")
        os.chown(ini, nobody, nobody)
        os.chmod(ini, 0o600)
        code = f"""
import os
from kinevo._studio import ux
os.setgroups([])
os.setgid({nobody})
os.setuid({nobody})
ux.save_settings(ux.GuiTheme.DARK, {ini!r})
print(open({ini!r}).read(), end="")
try:
    ux.save_settings(ux.GuiTheme.DARK, {os.path.join(folder, "new.ini")!r})
except OSError as e:
    print("OSError", e.errno)
"""
        proc = run_child(code)
        assert proc.returncode == 0, proc.stderr
        assert proc.stdout.startswith("\n[Studio][UX]\ntheme=1\n\n[Studio][Recent]\n")
        assert proc.stdout.endswith("OSError 13\n")
        with open(ini) as f:
            text = f.read()
        assert text == proc.stdout[:-len("OSError 13\n")]
        assert text == "\n[Studio][UX]\ntheme=1\n\n[Studio][Recent]\na=b\n"  # the old tail is gone
        assert os.stat(ini).st_mode & 0o7777 == 0o600
        assert sorted(os.listdir(folder)) == ["settings.ini"]
    finally:
        shutil.rmtree(folder)
