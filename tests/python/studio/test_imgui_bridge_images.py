"""A streamed interface's images drawn through ImguiBridge: images replaced at another size give
their textures back, as do interfaces and windows that have gone; an interface holding as many
images as it accepts is drawn, and a bridge dropped on another thread beside uploads. Each case
runs in a child process."""
import json
import os
import sys

import pytest

import process_ends

SETUP = """
import json, sys, threading
import numpy as np
import kinevo
from kinevo import _studio
from kinevo._studio import headless_ui, ux
from interface_picture import draw_interface
from studio_client.client import HELLO, encode_input

rf = _studio._render_filament
ImguiBridge = _studio.native_viewer_cc.ImguiBridge
ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
scene = ctx.create_scene(rf.SceneParams())
target = ctx.create_render_target(rf.RenderTargetConfig(64, 48))

def render():
    draw_interface(ctx, scene, target, 64, 48)

def frame(ui):
    while True:
        ui.push_input(encode_input(viewport=(320, 240)))
        if ui.new_frame():
            ux.console_gui()
            return

def fill_texture_slots(keep_free):
    # Another bridge's images take the context's texture slots but `keep_free`.
    filler, held = ImguiBridge(ctx, ctx.create_scene(rf.SceneParams())), []
    try:
        while True:
            held.append(filler.upload_image(0, bytes(4), 1, 1, 4))
    except kinevo.EngineError as e:
        assert "Too many textures" in str(e), e
    for tex in held[:keep_free]:
        filler.upload_image(tex, b"", 0, 0, 4)
    return filler
"""

# One image replaced at alternating sizes each frame, each frame drawn by the bridge and rendered,
# with a few texture slots left: the replaced images' textures must be given back.
REPLACED = SETUP + """
frames, free = int(sys.argv[1]), int(sys.argv[2])
bridge = ImguiBridge(ctx, scene)
filler = fill_texture_slots(free)
ui = headless_ui.HeadlessUi("replaced")
ui.start_session(HELLO)
image, errors = 0, []
for n in range(frames):
    frame(ui)
    side = 32 if n % 2 else 16
    image = ui.upload_image(image, bytes(side * side * 4), side, side, 4)
    try:
        bridge.update()
        render()
    except kinevo.EngineError as e:
        errors.append(f"frame {n}: {e}")
print(json.dumps({"errors": errors[:3]}))
"""

# A new interface or window each frame (the previous one dropped), each frame drawn by one bridge
# and rendered, with a few texture slots left: the textures of the interfaces that went must be
# given back.
INTERFACES = SETUP + """
frames, free, kind = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
bridge = ImguiBridge(ctx, scene)
filler = fill_texture_slots(free)
ui, errors = None, []
for n in range(frames):
    if kind == "headless":
        ui = headless_ui.HeadlessUi(f"interface {n}")
        ui.start_session(HELLO)
        frame(ui)
    else:
        ui = _studio.window.Window(f"window {n}", 160, 120, "opengl_headless")
        ui.NewFrame()
        ux.console_gui()
    try:
        bridge.update()
        render()
    except kinevo.EngineError as e:
        errors.append(f"frame {n}: {e}")
    if kind == "window":
        ui.Present(np.zeros(ui.GetWidth() * ui.GetHeight() * 3, np.uint8))
print(json.dumps({"errors": errors[:3]}))
"""

# An interface holding as many images as it accepts, drawn by a bridge and rendered.
AT_CAP = SETUP + """
ui = headless_ui.HeadlessUi("full")
ui.start_session(HELLO)
images = 0
try:
    while True:
        ui.upload_image(0, bytes([images % 256, 0, 0]), 1, 1, 3)
        images += 1
except ValueError as e:
    refusal = str(e)
bridge = ImguiBridge(ctx, scene)
drawn = 0
for n in range(3):
    frame(ui)
    bridge.update()
    render()
    drawn += 1
print(json.dumps({"images": images, "refusal": refusal, "drawn": drawn}))
"""

# Bridges that served an interface dropped on another thread than the one that updates them,
# while a third thread replaces the interface's images at alternating sizes.
DROPPED_BESIDE_UPLOADS = SETUP + """
rounds = int(sys.argv[1])
ui = headless_ui.HeadlessUi("drops")
ui.start_session(HELLO)
stop = threading.Event()

def upload():
    image, n = 0, 0
    while not stop.is_set():
        side = 8 + 8 * (n % 2)
        image = ui.upload_image(image, bytes(side * side * 4), side, side, 4)
        n += 1

uploader = threading.Thread(target=upload)
uploader.start()
try:
    for n in range(rounds):
        held = [ImguiBridge(ctx, scene)]
        frame(ui)
        held[0].update()
        dropper = threading.Thread(target=held.clear)
        dropper.start()
        dropper.join()
    # The interface still draws through a new bridge once the dropped ones have gone.
    bridge = ImguiBridge(ctx, scene)
    for n in range(4):
        frame(ui)
        bridge.update()
        render()
finally:
    stop.set()
    uploader.join()
print(json.dumps({"done": True}))
"""

# One interface drawn by renderers in turn, as the steps say: "A" or "B" is that bridge's update
# (the bridge is made at its first step, each bridge on a scene of its own), "-A" drops bridge A,
# and "W" ends a frame for the browser, whose messages a decoding client applies. Each bridge's
# picture and each browser frame (rasterized) is compared with that of an interface that only one
# renderer ever drew.
SWITCHES = SETUP + """
from studio_client import wire_decoder
from studio_client.rasterizer import rasterize
steps, free = sys.argv[1].split(), int(sys.argv[2])
W, H = 320, 240
picture_target = ctx.create_render_target(rf.RenderTargetConfig(W, H))

def drawn(ui, bridge, on):
    frame(ui)
    bridge.update()
    return draw_interface(ctx, on, picture_target, W, H)

def streamed(ui, client):
    frame(ui)
    ui.end_frame()
    client.feed_batch(ui.take_messages())  # a frame naming a texture it never got raises
    return rasterize(client.frame, client.textures, client.texture_formats)

def interface(name):
    ui = headless_ui.HeadlessUi(name)
    ui.start_session(HELLO)
    return ui

only_bridge, only_scene = interface("bridge only"), ctx.create_scene(rf.SceneParams())
only_bridge_drawer = ImguiBridge(ctx, only_scene)
only_browser, only_client = interface("browser only"), wire_decoder.Client()
for n in range(2):
    bridge_picture = drawn(only_bridge, only_bridge_drawer, only_scene)
    browser_picture = streamed(only_browser, only_client)
filler = fill_texture_slots(free)
ui, client, bridges, differing = interface("shared"), wire_decoder.Client(), {}, []
for step in steps:
    if step.startswith("-"):
        del bridges[step[1:]]
    elif step == "W":
        differing.append([step, int((streamed(ui, client) != browser_picture).any(axis=2).sum())])
    else:
        if step not in bridges:
            own_scene = ctx.create_scene(rf.SceneParams())
            bridges[step] = ImguiBridge(ctx, own_scene), own_scene
        picture = drawn(ui, *bridges[step])
        differing.append([step, int((picture != bridge_picture).any(axis=2).sum())])
print(json.dumps({"differing": differing, "browser_textures": len(client.textures),
                  "browser_only_textures": len(only_client.textures)}))
"""


def run_child(code, *args):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    env.setdefault("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch")
    proc = process_ends.run([sys.executable, "-c", code, *map(str, args)], env=env,
                            capture_output=True, text=True)
    assert proc.returncode == 0, f"status {proc.returncode}: {proc.stderr[-3000:]}"
    return json.loads(proc.stdout.splitlines()[-1])


def test_images_replaced_at_another_size_give_their_textures_back():
    """With 24 texture slots left, 120 replacements would run out of them (the bridge kept every
    replaced image's texture until it went) unless each is destroyed."""
    assert run_child(REPLACED, 120, 24) == {"errors": []}


@pytest.mark.parametrize("kind", [
    "headless",
    pytest.param("window", marks=pytest.mark.skipif(not os.environ.get("DISPLAY"),
                                                    reason="a window needs a display")),
])
def test_interfaces_replaced_every_frame_give_their_textures_back(kind):
    """With 4 texture slots left, 12 interfaces would run out of them (the bridge kept the font
    atlas of every interface that went until the bridge itself went) unless each interface's
    textures go with it."""
    assert run_child(INTERFACES, 12, 4, kind) == {"errors": []}


def test_an_interface_holding_as_many_images_as_it_accepts_is_drawn():
    found = run_child(AT_CAP)
    assert found["drawn"] == 3, found
    assert f"holds at most {found['images']} images" in found["refusal"], found


def test_bridges_dropped_on_another_thread_beside_uploads():
    assert run_child(DROPPED_BESIDE_UPLOADS, 60) == {"done": True}


@pytest.mark.parametrize("steps, free", [
    ("A -A B", 64),
    ("A -A W B", 64),  # the browser's frame answers the requests that the dropped bridge left
    ("W W A W", 64),
    # Renderers in turn, with few texture slots left: each takes the textures over, and the
    # copies that another renderer replaced are freed.
    ("W A " * 8, 3),
    ("A B " * 8, 3),
])
def test_each_renderer_of_an_interface_draws_it_whole(steps, free):
    """Every bridge's picture and every browser frame of an interface drawn by one renderer after
    another equals that of an interface drawn by one renderer alone; the browser holds as many
    textures at the end as that alone."""
    found = run_child(SWITCHES, steps, free)
    assert not any(pixels for _, pixels in found["differing"]), found
    if "W" in steps:
        assert found["browser_textures"] == found["browser_only_textures"], found
