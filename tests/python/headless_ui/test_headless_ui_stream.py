"""What the headless interface streams: texture commands, texts and frames, decoded by the test
client (written from the wire format) and checked against Dear ImGui's own draw data."""
import os
import re
import struct
import sys

import numpy as np
import pytest

from kinevo import _studio
import _headless_ui_probe as probe
import process_ends
from studio_client import wire_decoder as wd
from studio_client.client import HELLO
from studio_client.client import encode_input as snapshot

hu = _studio.headless_ui

LIMIT = 16 * 1024 * 1024


def log_line(level, text):
    return level + r"\d{4} \d\d:\d\d:\d\d\.\d{6} \w+\.cpp:\d+\] " + re.escape(text) + "\n"


def fnv1a(name):
    h = 0xCBF29CE484222325
    for b in name:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h or 1


def expected_keys(lists):
    keys, out = set(), []
    for lst in lists:
        key = 1 if lst["name"] is None else fnv1a(lst["name"])
        while key in keys:
            key = 1 if key == 0xFFFFFFFFFFFFFFFF else key + 1
        keys.add(key)
        out.append(key)
    return out


RAW_VERTEX = np.dtype([("x", "<f4"), ("y", "<f4"), ("u", "<f4"), ("v", "<f4"), ("col", "<u4")])


def check_against_imgui(frame, context, bare_ids=()):
    """Every decoded list equals Dear ImGui's list: vertices (quantised), indices and commands.
    Commands without a texture object (only those naming `bare_ids`) are left out."""
    raw = probe.draw_data(context)
    assert raw["valid"]
    assert (frame.display_pos + frame.display_size) == pytest.approx(raw["display"])
    assert [lst.key for lst in frame.lists] == expected_keys(raw["lists"])
    for got, want in zip(frame.lists, raw["lists"], strict=True):
        vertices = np.frombuffer(want["vtx"], RAW_VERTEX)
        if len(vertices):
            assert got.origin == (vertices["x"][0], vertices["y"][0])
        np.testing.assert_array_equal(got.col, vertices["col"])
        np.testing.assert_array_equal(got.qpos[:, 0], wd.quantise_position(vertices["x"], got.origin[0]))
        np.testing.assert_array_equal(got.qpos[:, 1], wd.quantise_position(vertices["y"], got.origin[1]))
        np.testing.assert_array_equal(got.quv, np.stack([wd.quantise_uv(vertices["u"]),
                                                         wd.quantise_uv(vertices["v"])], axis=1))
        # Quarter-pixel positions within the quantiser's range.
        inside = np.abs(vertices["x"] - got.origin[0]) < 8000
        assert np.all(np.abs(got.pos[inside, 0] - vertices["x"][inside]) <= 0.125)
        np.testing.assert_array_equal(got.indices, np.frombuffer(want["idx"], "<u2"))
        bare = [c["texture_id"] for c in want["cmds"] if not c["callback"] and not c["texture_object"]]
        assert set(bare) <= set(bare_ids)
        carried = [c for c in want["cmds"] if not c["callback"] and c["texture_object"]]
        assert [(c.texture_id, c.vtx_offset, c.idx_offset, c.elem_count) for c in got.commands] == [
            (c["texture_id"], c["vtx_offset"], c["idx_offset"], c["elem_count"]) for c in carried]
        assert [c.clip_rect for c in got.commands] == pytest.approx([c["clip"] for c in carried])


def check_textures(client, context):
    """The client holds exactly the interface's live textures, with the same pixels."""
    live = {t["texture_id"]: t for t in probe.textures(context) if t["status"] == 0}
    assert set(client.textures) == set(live)
    for wire_id, t in live.items():
        w, h = t["size"]
        np.testing.assert_array_equal(client.textures[wire_id].reshape(-1),
                                      np.frombuffer(t["pixels"], np.uint8), err_msg=str(wire_id))
        assert client.textures[wire_id].shape == (h, w, t["bpp"])


def run(ui, draw=lambda: None):
    assert ui.new_frame()
    draw()
    ui.end_frame()


def step(ui, draw=lambda: None):
    run(ui, draw)
    return ui.take_messages()


@pytest.fixture
def ui():
    interface = hu.HeadlessUi("test")
    interface.start_session(HELLO)
    assert interface.push_input(snapshot())
    yield interface
    interface.end_session()


def kinds(batch):
    return [wd.message_kind(m) for m in batch]


def test_first_batch_holds_the_font_texture_and_a_full_frame(ui):
    ctx = ui.get_context()
    client = wd.Client()
    batch = step(ui, lambda: probe.draw_panel(ctx, "Panel", 20, 20, 3, 0, 0))
    assert kinds(batch)[0] == wd.KIND_TEXTURE and kinds(batch)[-1] == wd.KIND_FRAME
    texture, *_, frame = client.feed_batch(batch)
    assert (texture.texture_id, texture.op, texture.x, texture.y) == (1, wd.OP_WHOLE, 0, 0)
    assert (frame.index, frame.delta) == (1, False)
    # A full frame is the header and every raw list, nothing more.
    assert len(batch[-1]) == 40 + sum(16 + len(lst.raw) for lst in frame.lists)
    check_against_imgui(frame, ctx)
    check_textures(client, ctx)


def test_session_of_frames_rebuilds_every_list_exactly(ui):
    """Windows open, move, grow, close and change order; lists over 65,535 vertices draw with
    vertex offsets; commands with a user callback are left out. The client, fed every batch,
    rebuilds each frame exactly as Dear ImGui drew it, and holds the same textures."""
    ctx = ui.get_context()
    client = wd.Client()
    scenes = [
        lambda n: probe.draw_panel(ctx, "A", 10, 10, 4, 10, n),
        lambda n: (probe.draw_panel(ctx, "A", 10, 10, 4, 10, n),
                   probe.draw_panel(ctx, "B", 400, 10, 2, 40, n)),
        lambda n: (probe.draw_panel(ctx, "B", 420, 30, 2, 40, n),
                   probe.draw_panel(ctx, "A", 10, 10, 6, 10, n),
                   probe.draw_callback(ctx, "Callbacks")),
        lambda n: probe.draw_panel(ctx, "B", 420, 30, 30, 5, n),
        lambda n: probe.draw_rects(ctx, "Dense", 20000),  # 80,000 vertices in one list
        lambda n: (probe.draw_rects(ctx, "Dense", 20000), probe.draw_panel(ctx, "A", 10, 10, 1, 0, n)),
        lambda n: probe.draw_panel(ctx, "A", 10, 10, 1, 0, n),
    ]
    deltas = 0
    for n, scene in enumerate(scenes * 2):
        batch = step(ui, lambda: scene(n))
        frame = client.feed_batch(batch)[-1]
        assert frame.index == n + 1
        deltas += frame.delta
        check_against_imgui(frame, ctx)
        if n == 4:
            dense = frame.lists[[lst.key for lst in frame.lists].index(fnv1a(b"Dense"))]
            assert dense.vertex_count > 65535
            assert max(c.vtx_offset for c in dense.commands) > 0
        if n == len(scenes) + 2:  # a new window shows from its second frame on
            names = [lst["name"] for lst in probe.draw_data(ctx)["lists"]]
            assert b"Callbacks" in names
            raw = probe.draw_data(ctx)["lists"][names.index(b"Callbacks")]
            assert any(c["callback"] for c in raw["cmds"])
    assert deltas == len(scenes) * 2 - 1
    check_textures(client, ctx)

    # A browser that lost its base asks for a full frame and gets one.
    ui.push_input(snapshot(flags=1))
    client.reset()
    client.textures = {}
    frame = wd.decode_frame(step(ui, lambda: scenes[0](0))[-1])
    assert not frame.delta


def test_unchanged_interface_costs_eight_bytes_per_list(ui):
    ctx = ui.get_context()
    client = wd.Client()

    def draw():
        probe.draw_panel(ctx, "A", 10, 10, 5, 20, 1)
        probe.draw_panel(ctx, "B", 400, 10, 5, 20, 1)

    for _ in range(4):  # windows settle in their first frames
        client.feed_batch(step(ui, draw))
    batch = step(ui, draw)
    frame = client.feed_batch(batch)[-1]
    assert frame.delta and len(frame.lists) >= 2
    assert len(batch) == 1 and len(batch[0]) == 40 + 24 * len(frame.lists)
    check_against_imgui(frame, ctx)


def test_second_session_recreates_textures_under_their_ids(ui):
    ctx = ui.get_context()
    first = wd.Client()
    first.feed_batch(step(ui, lambda: probe.draw_panel(ctx, "A", 10, 10, 2, 0, 0)))
    ui.end_session()
    ui.start_session(HELLO)
    ui.push_input(snapshot())
    second = wd.Client()
    batch = step(ui, lambda: probe.draw_panel(ctx, "A", 10, 10, 2, 0, 0))
    results = second.feed_batch(batch)
    assert [r.texture_id for r in results[:-1] if r.op == wd.OP_WHOLE] == sorted(first.textures)
    assert not results[-1].delta and results[-1].index == 2
    check_textures(second, ctx)


def glyph_frames(ui, ctx, letters):
    """One frame per letter, each drawing a glyph that the font has not baked yet."""
    for letter in letters:
        run(ui, lambda: probe.draw_panel(ctx, "Glyphs " + letter, 10, 10, 1, 0, 0))


def test_texture_updates_wait_in_order_and_stay_bounded(ui):
    ctx = ui.get_context()
    client = wd.Client()
    client.feed_batch(step(ui, lambda: probe.draw_panel(ctx, "A", 10, 10, 1, 0, 0)))

    glyph_frames(ui, ctx, "éü")
    batch = ui.take_messages()
    updates = [wd.decode_texture(m) for m in batch if wd.message_kind(m) == wd.KIND_TEXTURE]
    assert [(u.texture_id, u.op) for u in updates] == [(1, wd.OP_UPDATE), (1, wd.OP_UPDATE)]
    client.feed_batch(batch)
    check_textures(client, ctx)

    # Many frames not taken: the updates merge into one whole texture, then a few more updates.
    glyph_frames(ui, ctx, "àáâãäåæçèêëìíîïðñòóôõö")
    batch = ui.take_messages()
    commands = [wd.decode_texture(m) for m in batch if wd.message_kind(m) == wd.KIND_TEXTURE]
    assert 1 <= len(commands) <= 9
    assert commands[0].op == wd.OP_WHOLE
    client.feed_batch(batch)
    check_textures(client, ctx)


def test_images(ui, capfd):
    ctx = ui.get_context()
    client = wd.Client()
    client.feed_batch(step(ui))
    rgb = bytes(range(12))
    assert ui.upload_image(0, rgb, 2, 2, 3) == 65536
    batch = step(ui, lambda: probe.draw_image(ctx, "Picture", 65536, 20, 20))
    created = client.feed_batch(batch)
    texture = [r for r in created[:-1] if r.texture_id != 1][0]  # not the font's glyphs
    assert (texture.op, texture.w, texture.h) == (wd.OP_WHOLE, 2, 2)
    assert texture.pixels.reshape(-1).tolist() == [0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255,
                                                   9, 10, 11, 255]
    image_wire_id = texture.texture_id
    # A new window shows from its second frame on.
    shown = client.feed_batch(step(ui, lambda: probe.draw_image(ctx, "Picture", 65536, 20, 20)))
    check_against_imgui(shown[-1], ctx)
    used = {c.texture_id for lst in shown[-1].lists for c in lst.commands}
    assert image_wire_id in used and 65536 not in used

    # Same size: the pixels are replaced under the same ids.
    assert ui.upload_image(65536, bytes(16), 2, 2, 4) == 65536
    changed = client.feed_batch(step(ui, lambda: probe.draw_image(ctx, "Picture", 65536, 20, 20)))
    assert [(r.texture_id, r.op) for r in changed[:-1]] == [(image_wire_id, wd.OP_WHOLE)]
    assert not changed[0].pixels.any()

    # Another size: a new id; the old wire id is destroyed and the new image created.
    assert ui.upload_image(65536, bytes(27), 3, 3, 3) == 65537
    batch = step(ui, lambda: probe.draw_image(ctx, "Picture", 65536, 20, 20))  # a stale id
    results = client.feed_batch(batch)
    ops = [(r.texture_id, r.op) for r in results[:-1] if r.texture_id != 1]
    assert (image_wire_id, wd.OP_DESTROY) in ops
    new_wire_id = [i for i, op in ops if op == wd.OP_WHOLE][0]
    assert new_wire_id > image_wire_id
    # The stale image id is drawn with no texture at all: it is never sent as a texture id.
    used = {c.texture_id for lst in results[-1].lists for c in lst.commands}
    assert 65536 not in used and image_wire_id not in used
    check_against_imgui(results[-1], ctx, bare_ids=[65536])
    raw_bare = [c["texture_id"] for lst in probe.draw_data(ctx)["lists"] for c in lst["cmds"]
                if not c["texture_object"] and not c["callback"]]
    assert raw_bare == [65536]  # Dear ImGui did draw it
    check_textures(client, ctx)
    capfd.readouterr()

    # Refused uploads raise ValueError, keep every image and use up no id.
    for args, text in [
        ((0, b"", 2, 2, 4), "UploadImage: bad dimensions 2x2x4 for 0 bytes"),
        ((0, bytes(4), 1, 1, 1), "UploadImage: unsupported bpp 1 (expected 3 or 4)"),
        ((0, bytes(16), 65536, 65536, 4), "UploadImage: bad dimensions 65536x65536x4 for 16 bytes"),
        ((0, bytes(70000 * 4), 70000, 1, 4),
         "UploadImage: image of 70000x1 pixels is larger than 65535 pixels a side"),
        # The Texture command's size field is 32 bits: 32 + 32768 x 32768 x 4 bytes do not fit.
        # (bytes(n) is zero pages that nothing touches.)
        ((0, bytes(32768 * 32768 * 3), 32768, 32768, 3),
         "UploadImage: image of 32768x32768 pixels is larger than one texture command of "
         "4294967295 bytes"),
        ((0, bytes(12), 0, 2, 3), "UploadImage: bad dimensions 0x2x3 for 12 bytes"),
        ((65537, bytes(12), -2, -2, 3), "UploadImage: bad dimensions -2x-2x3 for 12 bytes"),
        ((65537, bytes(11), 2, 2, 3), "UploadImage: bad dimensions 2x2x3 for 11 bytes"),
        ((65537, bytes(16), 2, 2, 0), "UploadImage: unsupported bpp 0 (expected 3 or 4)"),
    ]:
        with pytest.raises(ValueError, match="^" + re.escape(text) + "$"):
            ui.upload_image(*args)
    assert capfd.readouterr() == ("", "")
    assert [r for r in client.feed_batch(step(ui))[:-1] if r.texture_id != 1] == []
    check_textures(client, ctx)
    assert ui.upload_image(0, bytes(4), 1, 1, 4) == 65538

    # An id chosen by Python is never handed out again by the counter.
    taken = ui.upload_image(0, bytes(4), 1, 1, 4) + 1
    assert ui.upload_image(taken, bytes(4), 1, 1, 4) == taken
    assert ui.upload_image(0, bytes(4), 1, 1, 4) == taken + 1
    with pytest.raises(TypeError):
        ui.upload_image(-1, bytes(4), 1, 1, 4)
    client.feed_batch(step(ui))
    check_textures(client, ctx)


def test_images_are_capped_and_replacing_one_takes_no_room(ui):
    ctx = ui.get_context()
    client = wd.Client()
    client.feed_batch(step(ui))
    ids = [ui.upload_image(0, bytes([i % 256, 0, 0]), 1, 1, 3) for i in range(3008)]
    assert ids == list(range(65536, 65536 + 3008))
    cap = "UploadImage: a headless interface holds at most 3008 images; upload under the id of " \
          "one of them to replace it"
    for new_image in ((0, bytes(4), 1, 1, 4), (7, bytes(4), 1, 1, 4)):
        with pytest.raises(ValueError, match="^" + re.escape(cap) + "$"):
            ui.upload_image(*new_image)
    # Under an id it holds, an image is replaced at the cap: in place, or under a new id at
    # another size while the old one goes.
    assert ui.upload_image(ids[0], bytes(4), 1, 1, 4) == ids[0]
    resized = ui.upload_image(ids[1], bytes(16), 2, 2, 4)
    assert resized == ids[-1] + 1
    with pytest.raises(ValueError, match="at most 3008 images"):
        ui.upload_image(ids[1], bytes(4), 1, 1, 4)  # gone with its resize
    # Every image reaches the browser, all in the batch of one frame.
    client.feed_batch(step(ui))
    check_textures(client, ctx)
    assert len(client.textures) == 3008 + 1  # and the font's


def test_many_images_replaced_between_frames_not_taken(ui):
    """Images created, then replaced at other sizes over frames whose messages are not taken:
    the batch that finally goes out leaves the browser holding exactly the live textures."""
    ctx = ui.get_context()
    client = wd.Client()
    client.feed_batch(step(ui))
    ids = [ui.upload_image(0, bytes(16), 2, 2, 4) for _ in range(1500)]
    run(ui)
    for side in (3, 2, 3):
        ids = [ui.upload_image(i, bytes([side]) * side * side * 4, side, side, 4) for i in ids]
        run(ui)
    batch = ui.take_messages()
    ops = [wd.decode_texture(m).op for m in batch if wd.message_kind(m) == wd.KIND_TEXTURE]
    # Only the last picture of each image goes whole; the three before it are only destroyed.
    assert (ops.count(wd.OP_WHOLE), ops.count(wd.OP_DESTROY)) == (1500, 4500)
    client.feed_batch(batch)
    check_textures(client, ctx)
    # The pictures the browser destroyed leave the interface's list with the next frame.
    run(ui)
    sizes = [t["size"] for t in probe.textures(ctx) if t["texture_id"] != 1]
    assert sizes == [(3, 3)] * 1500


def texts(batch):
    return [wd.decode_text(m) for m in batch if wd.message_kind(m) == wd.KIND_TEXT]


def test_clipboard_and_url_texts(ui, capfd):
    ctx = ui.get_context()
    client = wd.Client()
    client.feed_batch(step(ui))
    batch = step(ui, lambda: probe.set_clipboard(ctx, b"\x01OPEN_URL:x"))
    assert [m for m in batch if wd.message_kind(m) == wd.KIND_TEXT] == [
        struct.pack("<IHBB", 9, 1, 5, 1) + b"x"]
    client.feed_batch(batch)

    def seventeen():
        for i in range(17):
            probe.set_clipboard(ctx, f"text {i}".encode())

    batch = step(ui, seventeen)
    client.feed_batch(batch)  # textures, then texts, then the frame
    assert [t.text for t in texts(batch)] == [f"text {i}".encode() for i in range(1, 17)]

    # A text longer than one message is cut at a character boundary, and the cut is logged.
    capfd.readouterr()
    long_text = b"a" * (LIMIT - 9) + "é".encode() + b"tail"
    batch = step(ui, lambda: probe.set_clipboard(ctx, long_text))
    (text,) = texts(batch)
    assert text.text == b"a" * (LIMIT - 9) and not text.is_url
    _, err = capfd.readouterr()
    assert re.fullmatch(log_line("W", f"QueueText: clipboard text of {len(long_text)} bytes cut to "
                                      f"{LIMIT - 9} bytes for the browser"), err), err

    # A text set while no session runs never comes out.
    ui.push_input(snapshot())
    run(ui)
    ui.take_messages()
    assert ui.new_frame()
    probe.set_clipboard(ctx, b"lost")
    ui.end_session()
    ui.end_frame()
    ui.start_session(HELLO)
    ui.push_input(snapshot())
    assert texts(step(ui)) == []


def test_oversized_frame_is_dropped_and_its_textures_wait(ui, capfd):
    ctx = ui.get_context()
    client = wd.Client()
    client.feed_batch(step(ui))
    assert ui.upload_image(0, bytes(16), 2, 2, 4) == 65536
    # About 60 raw bytes per rectangle: past 16 MiB.
    run(ui, lambda: probe.draw_rects(ctx, "Huge", 300000))
    assert ui.take_messages() == []
    assert ui.last_frame_index() == 1
    _, err = capfd.readouterr()
    assert re.fullmatch(log_line("E", "TakeMessages: dropping a draw frame larger than 16777216 "
                                      "bytes"), err), err
    batch = step(ui, lambda: probe.draw_panel(ctx, "A", 10, 10, 1, 0, 0))
    results = client.feed_batch(batch)
    # The image, created while the frame was dropped.
    assert [(r.texture_id, r.op) for r in results[:-1] if r.texture_id != 1] == [(2, wd.OP_WHOLE)]
    assert results[-1].index == 2 and ui.last_frame_index() == 2
    check_against_imgui(results[-1], ctx)
    check_textures(client, ctx)


def test_frame_without_session_is_not_handed_out(ui):
    run(ui)
    ui.end_session()
    assert ui.take_messages() == []


# The start of both upload children: a session with a browser's hello and input, and a client
SESSION_CHILD = """
import threading, time
import _headless_ui_probe as probe
from kinevo._studio import headless_ui
from studio_client import wire_decoder as wd

ui = headless_ui.HeadlessUi("uploads")
ui.start_session({hello!r})
ui.push_input({snapshot!r})
ctx = ui.get_context()
client = wd.Client()
"""


# A frame thread draws an uploaded image while the main thread re-uploads it, at the same size and
# at new sizes (which free the old texture), then checks what the browser was sent.
UPLOAD_CHILD = SESSION_CHILD + """
stop = threading.Event()
current = [ui.upload_image(0, bytes(16), 2, 2, 4)]
errors = []

def frames():
    try:
        while not stop.is_set():
            if ui.new_frame():
                probe.draw_image(ctx, "Picture", current[0], 20, 20)
                ui.end_frame()
                client.feed_batch(ui.take_messages())
    except Exception as e:
        errors.append(repr(e))

thread = threading.Thread(target=frames)
thread.start()
try:
    deadline = time.monotonic() + 1.5
    side = 2
    while time.monotonic() < deadline and not errors:
        current[0] = ui.upload_image(current[0], bytes([side]) * side * side * 4, side, side, 4)
        current[0] = ui.upload_image(current[0], bytes([side]) * side * side * 3, side, side, 3)
        side = 2 + (side - 1) % 40
finally:
    stop.set()
    thread.join()
assert not errors, errors
# One more frame: the browser holds exactly the live textures, the last image among them.
assert ui.new_frame()
probe.draw_image(ctx, "Picture", current[0], 20, 20)
ui.end_frame()
client.feed_batch(ui.take_messages())
live = {{t["texture_id"]: t for t in probe.textures(ctx) if t["status"] == 0}}
assert set(client.textures) == set(live)
print("sides", sorted({{t["size"][0] for t in live.values()}}))
"""


def test_images_uploaded_from_another_thread_while_frames_are_built():
    code = UPLOAD_CHILD.format(hello=HELLO, snapshot=snapshot())
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    for _ in range(3):
        proc = process_ends.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True,
                                text=True)
        assert proc.returncode == 0, proc.stderr[-3000:]
        assert proc.stdout.splitlines()[-1].startswith("sides [")


# The frame thread's frame is held at its end, after Dear ImGui listed its textures and before
# frame building answered them; the main thread then re-uploads the image at another size, which
# frees the listed texture unless the upload waits for the frame to be stored.
PAUSED_CHILD = SESSION_CHILD + """
image = ui.upload_image(0, bytes(16), 2, 2, 4)

def frame(pause=False):
    assert ui.new_frame()
    probe.draw_image(ctx, "Picture", image, 20, 20)
    if pause:
        probe.pause_at_frame_end(ctx, 500)
    ui.end_frame()

for _ in range(2):
    frame()
    client.feed_batch(ui.take_messages())
thread = threading.Thread(target=frame, args=(True,))
thread.start()
try:
    while not probe.frame_end_paused():
        time.sleep(0.001)
    resized = ui.upload_image(image, bytes(range(36)), 3, 3, 4)
    print("upload returned during the frame's end:", probe.frame_end_paused())
finally:
    thread.join()
client.feed_batch(ui.take_messages())
image = resized
frame()
client.feed_batch(ui.take_messages())
live = {{t["texture_id"]: t for t in probe.textures(ctx) if t["status"] == 0}}
assert set(client.textures) == set(live)
print("sizes", sorted(tuple(t["size"]) for t in live.values()))
"""


def test_an_upload_waits_while_a_frame_is_built():
    code = PAUSED_CHILD.format(hello=HELLO, snapshot=snapshot())
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = process_ends.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True,
                            text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    lines = proc.stdout.splitlines()
    assert "upload returned during the frame's end: False" in lines
    assert lines[-1].startswith("sizes [(3, 3), ")


# A program that streams a camera picture uploads it under the id it got back, each frame or
# faster, at one size and at changing sizes: the interface keeps one image, and memory stays flat.
STREAM_CHILD = SESSION_CHILD + """
import resource
picture = ui.upload_image(0, bytes(32 * 32 * 4), 32, 32, 4)

def frame():
    assert ui.new_frame()
    probe.draw_image(ctx, "Camera", picture, 32, 32)
    ui.end_frame()
    client.feed_batch(ui.take_messages())

def stream(uploads):
    global picture
    for i in range(uploads):
        side = 32 if i % 3 else 33
        picture = ui.upload_image(picture, bytes([i % 256]) * side * side * 4, side, side, 4)
        if i % 1000 == 999:
            frame()

stream(2000)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
stream(20000)  # 4 KiB a picture: 80 MiB if replaced pictures stayed
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
live = [t for t in probe.textures(ctx) if t["status"] == 0]
assert set(client.textures) == {{t["texture_id"] for t in live}}
print("images", len(live) - 1, "grown KiB", after - before)
"""


def test_a_streamed_picture_stays_one_image():
    code = STREAM_CHILD.format(hello=HELLO, snapshot=snapshot())
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    proc = process_ends.run(["/usr/bin/python3", "-c", code], env=env, capture_output=True,
                            text=True)
    assert proc.returncode == 0, proc.stderr[-3000:]
    _, images, _, _, grown = proc.stdout.splitlines()[-1].split()
    assert int(images) == 1
    assert int(grown) < 16 * 1024, proc.stdout
