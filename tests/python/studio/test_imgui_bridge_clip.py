"""Draw commands clipped away entirely: the sensor plot of the default "Debug" window, its frame
reaching just past the window's bottom edge, so that its data area lies wholly outside the window
and its lines carry a clip rectangle without area. Neither the bridge's render nor the stream a
browser draws shows them below the window."""
import os

import numpy as np
from studio_client import wire_decoder as wd
from studio_client.client import HELLO, encode_input
from studio_client.png_file import write_png
from studio_client.rasterizer import rasterize

import kinevo
from kinevo import _studio
from kinevo._studio import headless_ui, sim, ux

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")
WIDTH, HEIGHT = 960, 600


def lit_box(pixels):
    """The rows and columns (first, last) of the pixels that are not black."""
    lit = pixels[..., :3].max(axis=2) > 0
    rows, cols = np.nonzero(lit.any(axis=1))[0], np.nonzero(lit.any(axis=0))[0]
    return (rows[0], rows[-1]), (cols[0], cols[-1])


def clipped_away_outside(frame, rows):
    """How many vertices of commands whose clip rectangle has no area lie below `rows`."""
    found = 0
    for draw_list in frame.lists:
        pos = np.asarray(draw_list.pos)
        for cmd in draw_list.commands:
            x1, y1, x2, y2 = cmd.clip_rect
            if cmd.elem_count and (x2 <= x1 or y2 <= y1):
                idx = np.asarray(draw_list.indices)[cmd.idx_offset:cmd.idx_offset + cmd.elem_count]
                found += int((pos[idx + cmd.vtx_offset][:, 1] > rows[1] + 1).sum())
    return found


def test_a_plot_below_its_window_is_drawn_neither_by_the_bridge_nor_in_the_stream():
    rf = _studio._render_filament
    ui = headless_ui.HeadlessUi("clip")
    ui.start_session(HELLO)
    ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
    scene = ctx.create_scene(rf.SceneParams())
    bridge = _studio.native_viewer_cc.ImguiBridge(ctx, scene)
    target = ctx.create_render_target(rf.RenderTargetConfig(WIDTH, HEIGHT))
    camera = rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=WIDTH / 2,
                       frustum_width=WIDTH / 2, frustum_bottom=-HEIGHT, frustum_top=0,
                       frustum_near=0.5, frustum_far=2, orthographic=True)
    pixels = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    model = kinevo.load_model("sample")
    data = kinevo.KvData(model)
    data.ctrl[:] = [0.5, -0.25, 0.75]
    control, state, opt = sim.StepControl(), ux.UxState(), kinevo.KvVisOption()
    noop = lambda: None  # noqa: E731
    ux.set_implot_context(ui.get_implot_context())
    browser, window = wd.Client(), None
    try:
        # The plot's lines move away from one level once the sensors have a short history.
        for n in range(12):
            for _ in range(5):
                kinevo.step(model, data)
            ui.push_input(encode_input(viewport=(WIDTH, HEIGHT)))
            assert ui.new_frame()
            ux.simulation_gui(model, data, control, state, noop, noop, noop, noop)
            ux.controls_gui(model, data, vis_options=opt)
            ux.joints_gui(model, data, opt)
            ux.sensor_gui(model, data)
            bridge.update()
            ui.end_frame()
            browser.feed_batch(ui.take_messages())
            ctx.render([rf.RenderRequest(scene, camera, rf.Rect(0, 0, WIDTH, HEIGHT), target,
                                         post_processing=False, shadows=False, skybox=False)],
                       [read])
            if window is None:
                window = lit_box(pixels)  # the window alone, before the plot has lines
            assert lit_box(pixels) == window, f"frame {n}: drawn outside the window {window}"
        os.makedirs(OUT_DIR, exist_ok=True)
        write_png(os.path.join(OUT_DIR, "plot_below_its_window.png"), pixels)
        # The case arose: the stream carries the plot's lines below the window, clipped away.
        assert clipped_away_outside(browser.frame, window[0]) > 0
        # The browser's side: what it draws of the stream stays inside the window too.
        streamed = rasterize(browser.frame, browser.textures, browser.texture_formats,
                             background=(0, 0, 0, 1))
        assert lit_box(streamed) == window
    finally:
        del read, bridge, target, scene, ctx
        ui.end_session()
