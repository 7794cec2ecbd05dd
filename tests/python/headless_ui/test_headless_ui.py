"""The headless Studio interface driven as a browser connection would drive it: handshake, input
snapshots, frames and the messages handed out, with no window and no display."""
import os
import re
import struct
import threading

import pytest

import kinevo
from kinevo import _studio
import _headless_ui_probe as probe
from child_bounds import wait_in_this_process
from studio_client.client import HELLO, HELLO_REPLY, INPUT_SIZE, NO_MOUSE
from studio_client.client import encode_input as snapshot

hu = _studio.headless_ui
ux = _studio.ux

TAB_BIT, A_BIT, LEFT_SHIFT_BIT, MOUSE_X1_KEY_BIT = 0, 34, 16, 147
CTRL_BIT, SHIFT_BIT, ALT_BIT, SUPER_BIT = 151, 152, 153, 154


def log_line(level, text):
    """A pattern for one log line of the interface."""
    return level + r"\d{4} \d\d:\d\d:\d\d\.\d{6} headless_ui\.cpp:\d+\] " + re.escape(text) + "\n"


def frame_header(message):
    size, flags, kind, version, index, cursor, count, x, y, w, h = struct.unpack_from(
        "<IHBBQiI4f", message)
    assert (kind, version, size) == (4, 1, len(message))
    return {"delta": bool(flags & 1), "index": index, "cursor": cursor, "lists": count,
            "display": (x, y, w, h)}


def frame(ui, draw=lambda: None):
    """One frame; returns the batch handed out after it."""
    assert ui.new_frame()
    draw()
    ui.end_frame()
    return ui.take_messages()


@pytest.fixture
def ui():
    interface = hu.HeadlessUi("test")
    yield interface
    interface.end_session()


def test_module_surface(ui):
    assert hu.__doc__ == "Kinevo web viewer headless Studio UI, streamed to the browser"
    methods = [name for name in vars(hu.HeadlessUi) if not name.startswith("_")]
    assert methods == ["new_frame", "end_frame", "get_context", "get_implot_context", "upload_image",
                       "start_session", "end_session", "push_input", "take_messages",
                       "last_frame_index"]
    assert "Raises ValueError for an incompatible browser." in hu.HeadlessUi.start_session.__doc__
    assert "(0 before the first)" in hu.HeadlessUi.last_frame_index.__doc__
    assert probe.io_state(ui.get_context())["font_count"] == 0  # no assets folder, no fonts
    assets = os.path.join(os.path.dirname(kinevo.__file__), "assets")
    with_fonts = hu.HeadlessUi("title", assets_dir=assets)
    assert probe.io_state(with_fonts.get_context())["font_count"] == 2  # icons merged into the first
    del with_fonts

    # The panels draw into this interface through the ux context setters.
    ux.set_imgui_context(ui.get_context())
    ux.set_implot_context(ui.get_implot_context())
    with pytest.raises(TypeError):
        ui.push_input(bytearray(snapshot()))
    with pytest.raises(TypeError):
        ui.start_session("hello")


def test_idle_interface_runs_no_frames(ui, capfd):
    assert ui.last_frame_index() == 0
    assert ui.new_frame() is False
    assert ui.take_messages() == []
    assert ui.push_input(snapshot()) is False  # no session
    ui.end_frame()  # no frame: nothing happens
    ui.end_session()  # no session: nothing logged
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("handshake, reason", [
    (b"", "the handshake has 0 bytes, expected 8"),
    (HELLO + b"\0", "the handshake has 9 bytes, expected 8"),
    (struct.pack("<IHBB", 8, 0, 2, 1), "the handshake is not a Studio UI Hello message"),
    (struct.pack("<IHBB", 9, 0, 1, 1), "the handshake is not a Studio UI Hello message"),
    (struct.pack("<IHBB", 8, 0, 1, 2),
     "browser uses Studio UI protocol version 2, viewer uses version 1 (reload the page)"),
])
def test_refused_handshake_changes_nothing(ui, capfd, handshake, reason):
    with pytest.raises(ValueError, match="^" + re.escape(reason) + "$"):
        ui.start_session(handshake)
    assert ui.push_input(snapshot()) is False
    assert capfd.readouterr() == ("", "")

    # A refusal leaves a running session running.
    assert ui.start_session(struct.pack("<IHBB", 8, 0xFFFF, 1, 1)) == HELLO_REPLY  # flags unread
    with pytest.raises(ValueError):
        ui.start_session(handshake)
    assert ui.push_input(snapshot()) is True


def test_session_state_machine(ui):
    assert ui.start_session(HELLO) == HELLO_REPLY
    assert ui.new_frame() is False  # no input yet
    assert ui.take_messages() == []

    assert ui.push_input(snapshot()) is True
    batch = frame(ui)
    assert [m[6] for m in batch] == [3, 4]  # the font texture, then the frame
    assert frame_header(batch[-1])["index"] == 1
    assert frame_header(batch[-1])["delta"] is False
    assert ui.last_frame_index() == 1
    assert ui.take_messages() == []  # nothing new
    # Clamped in single precision: 0.1f is a little above 0.1.
    assert 0.001 - 1e-9 <= probe.io_state(ui.get_context())["delta_time"] <= 0.1 + 1e-6

    header = frame_header(frame(ui)[-1])
    assert (header["index"], header["delta"]) == (2, True)

    # A frame built but not taken before the session ends is never handed out.
    assert ui.new_frame()
    ui.end_frame()
    ui.end_session()
    assert ui.take_messages() == []
    assert ui.new_frame() is False
    assert ui.push_input(snapshot()) is False
    assert ui.last_frame_index() == 2

    # The next session starts with a full frame, and the index keeps counting.
    ui.start_session(HELLO)
    assert ui.push_input(snapshot())
    header = frame_header(frame(ui)[-1])
    assert (header["index"], header["delta"]) == (3, False)
    assert ui.last_frame_index() == 3

    # So does a session that takes over a running one, and it waits for input of its own.
    assert ui.push_input(snapshot())
    ui.start_session(HELLO)
    assert ui.new_frame() is False
    assert ui.push_input(snapshot())
    header = frame_header(frame(ui)[-1])
    assert (header["index"], header["delta"]) == (4, False)


def test_push_input_refuses_what_is_not_an_input_command(ui):
    ui.start_session(HELLO)
    good = snapshot()
    nan = struct.pack("<f", float("nan"))
    bad = [
        b"", good[:-1], good + b"\0", HELLO,
        snapshot(flags=4),
        struct.pack("<I", 327) + good[4:],
        good[:6] + b"\x03" + good[7:],
        good[:7] + b"\x02" + good[8:],
        good[:296] + nan + good[300:],
        good[:312] + struct.pack("<f", float("inf")) + good[316:],
        good[:316] + struct.pack("<I", 65) + good[320:],
    ]
    for message in bad:
        assert ui.push_input(message) is False, message[:8]
    assert ui.new_frame() is False  # none of them counted as input
    assert ui.push_input(snapshot(flags=3)) is True


def test_log_lines(ui, capfd):
    ui.start_session(HELLO)
    ui.start_session(HELLO)
    ui.end_session()
    ui.end_session()
    out, err = capfd.readouterr()
    assert re.fullmatch(log_line("I", "UI session 1 started") + log_line("I", "UI session 2 started")
                        + log_line("I", "UI session 2 ended"), out), out
    # The takeover is on record, on the error stream, and ends no session.
    assert re.fullmatch(log_line("W", "UI session 1 taken over by a new browser connection"),
                        err), err


def test_input_queue_keeps_the_newest_120(ui):
    ui.start_session(HELLO)
    # Only the oldest snapshot sets a display size; it survives only if the queue kept it.
    for count, size in ((121, (1400.0, 720.0)), (120, (800.0, 600.0))):
        assert ui.push_input(snapshot(viewport=(800, 600)))
        for _ in range(count - 1):
            assert ui.push_input(snapshot())
        assert frame_header(frame(ui)[-1])["display"] == (0.0, 0.0) + size


def key(name, down):
    return ("key", name, down, 1.0 if down else 0.0)


def test_replay_turns_snapshots_into_events(ui):
    context = ui.get_context()
    probe.set_trickle(context, False)  # every event of a frame applied in that frame
    ui.start_session(HELLO)
    steps = [
        (snapshot(keys=[TAB_BIT]), [key("Tab", True)]),
        (snapshot(keys=[TAB_BIT]), []),
        (snapshot(), [key("Tab", False)]),
        (snapshot(keys=[MOUSE_X1_KEY_BIT]), []),  # the X1 button travels as a button
        (snapshot(keys=[CTRL_BIT, SUPER_BIT, SHIFT_BIT]),
         [key("ModCtrl", True), key("ModShift", True), key("ModSuper", True)]),
        (snapshot(keys=[SHIFT_BIT], buttons=0b01001),
         [key("ModCtrl", False), key("ModSuper", False), ("button", 0, True), ("button", 3, True)]),
        (snapshot(keys=[SHIFT_BIT], wheel=(0.0, 1.0)),
         [("button", 0, False), ("button", 3, False), ("wheel", 0.0, 1.0)]),
        (snapshot(keys=[SHIFT_BIT], wheel=(-2.0, 1.0), chars="hé"),
         [("wheel", -2.0, 0.0), ("char", ord("h")), ("char", ord("é"))]),
        (snapshot(keys=[SHIFT_BIT], mouse=(30.0, 40.0), wheel=(-2.0, 1.0)),
         [("mouse", 30.0, 40.0)]),
    ]
    for i, (message, events) in enumerate(steps):
        assert ui.push_input(message)
        frame(ui)
        assert probe.frame_events(context) == events, i

    # Switching to macOS keys lets go of Shift before the switch and presses it again after.
    assert ui.push_input(snapshot(keys=[SHIFT_BIT], mouse=(30.0, 40.0), wheel=(-2.0, 1.0),
                                  flags=2))
    frame(ui)
    assert probe.frame_events(context) == [key("ModShift", False), ("mouse_gone",),
                                           ("mouse", 30.0, 40.0), key("ModShift", True)]
    assert probe.io_state(context)["mac"] is True

    # A key held when the session ends is let go at the next session's first frame; that
    # session's first snapshot starts from nothing, its wheel totals without a movement.
    assert ui.push_input(snapshot(keys=[A_BIT], mouse=(30.0, 40.0), wheel=(-2.0, 1.0), flags=2))
    frame(ui)
    ui.end_session()
    ui.start_session(HELLO)
    assert ui.push_input(snapshot(keys=[LEFT_SHIFT_BIT], wheel=(5.0, 5.0), flags=2))
    frame(ui)
    assert probe.frame_events(context) == [key("A", False), ("mouse_gone",),
                                           key("LeftShift", True)]


def test_a_drags_last_move_and_its_release_in_one_frame_turn_the_camera_the_whole_way(ui):
    """A slow frame replays every snapshot that came since the last one: a drag's last move and
    its release, queued together, still turn the camera (as a left drag on the empty page does
    in stream_studio.py)."""
    ux.set_imgui_context(ui.get_context())
    model = kinevo.load_model("sample")
    camera = kinevo.KvCamera()
    ux.set_camera(model, camera, ux.FREE_CAMERA_IDX)
    azimuth, elevation = camera.azimuth, camera.elevation

    def move_camera():
        ux.move_camera_with_mouse(model, camera, False)

    ui.start_session(HELLO)
    x, y = 600.0, 300.0
    for step in (dict(viewport=(800, 520), mouse=(x, y)), dict(mouse=(x, y), buttons=1),
                 dict(mouse=(x + 40, y + 10), buttons=1)):
        assert ui.push_input(snapshot(**step))
        frame(ui, move_camera)
    assert ui.push_input(snapshot(mouse=(x + 80, y + 20), buttons=1))
    assert ui.push_input(snapshot(mouse=(x + 80, y + 20)))
    frame(ui, move_camera)
    assert camera.azimuth == pytest.approx(azimuth - 180 * 80 / 800)
    assert camera.elevation == pytest.approx(elevation - 180 * 20 / 520)


def test_display_size_and_pixel_ratio(ui):
    context = ui.get_context()
    ui.start_session(HELLO)
    for viewport, ratio, size, scale in [
        ((0, 800), 1.234, (1400.0, 720.0), 1.23),
        ((1024, 768), 1.125, (1024.0, 768.0), 1.13),
        ((0, 0), 0.3, (1024.0, 768.0), 0.5),
        ((640, 0), 10.0, (1024.0, 768.0), 4.0),
        ((0, 0), 0.0, (1024.0, 768.0), 4.0),
    ]:
        assert ui.push_input(snapshot(viewport=viewport, ratio=ratio))
        frame(ui)
        state = probe.io_state(context)
        assert state["display_size"] == size
        assert state["framebuffer_scale"] == pytest.approx((scale, scale), abs=1e-6)


def test_scripted_client_clicks_a_button():
    """A browser client on its own thread: Hello, then snapshots that move to the theme button,
    press and release it; the frame loop draws the button and runs its callback."""
    ui = hu.HeadlessUi("test")
    button = (74.0, 96.0)  # inside the first item of the default window at (60, 60)
    script = [snapshot(mouse=button), snapshot(mouse=button), snapshot(mouse=button, buttons=1),
              snapshot(mouse=button), snapshot(mouse=(500.0, 500.0))]
    clicks, batches, failures = [], [], []
    stop = threading.Event()

    def client():
        try:
            assert ui.start_session(HELLO) == HELLO_REPLY
            for message in script:
                assert ui.push_input(message)
                shown = ui.last_frame_index()
                # Wait for the frame that replayed this snapshot, acking as a browser would.
                while ui.last_frame_index() <= shown + 1 and not stop.is_set():
                    batch = ui.take_messages()
                    if batch:
                        batches.append(batch)
                    stop.wait(0.002)
        except Exception as e:  # reported by the test thread
            failures.append(e)
        finally:
            stop.set()

    def on_click(theme):
        clicks.append(theme)

    thread = threading.Thread(target=client)
    thread.start()
    try:
        theme = ux.GuiTheme.LIGHT
        loops = 0
        while not stop.is_set() and loops < 1000:
            loops += 1
            if ui.new_frame():
                pressed, theme = ux.theme_select_gui(theme)
                if pressed:
                    on_click(theme)
                ui.end_frame()
    finally:
        stop.set()
        wait_in_this_process(lambda: not thread.is_alive())
    assert not thread.is_alive(), "the client thread did not end"
    assert failures == []
    assert clicks == [ux.GuiTheme.DARK]
    indices = [frame_header(batch[-1])["index"] for batch in batches]
    assert indices == sorted(indices) and indices[0] == 1
    ui.end_session()
