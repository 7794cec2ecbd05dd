"""The model scene and the Studio interface composed in one offscreen frame: a model pass and an
interface pass into one render target, read once, and the same frame presented by a window in an
offscreen graphics mode, on OpenGL under the virtual X display."""
import ctypes
import os

import numpy as np
from studio_client.png_file import write_png

import kinevo
from kinevo import _studio
from kinevo._studio import ux

OUT_DIR = os.path.join(os.environ.get("KV_BUILD_DIR", os.path.join(
    os.path.dirname(__file__), "../../../build")), "tests", "python", "studio")


def model_camera(rf, centre):
    eye = centre + np.array([0.0, -3.0, 1.5])
    fwd = (centre - eye) / np.linalg.norm(centre - eye)
    right = np.cross(fwd, (0, 0, 1))
    up = np.cross(right / np.linalg.norm(right), fwd)
    return rf.Camera(pos=tuple(eye), forward=tuple(fwd), up=tuple(up), frustum_bottom=-0.012,
                     frustum_top=0.012, frustum_near=0.05, frustum_far=50)


def interface_camera(rf, width, height):
    """Framebuffer pixels with a top-left origin: x to the right, y down."""
    return rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=width / 2,
                     frustum_width=width / 2, frustum_bottom=-height, frustum_top=0,
                     frustum_near=0.5, frustum_far=2, orthographic=True)


class Studio:
    """A window in an offscreen mode, the sample model's scene and the interface's scene."""

    def __init__(self, mode="opengl_headless", width=320, height=240):
        self.rf = rf = _studio._render_filament
        self.window = _studio.window.Window("composed frame", width, height, mode)
        self.w, self.h = self.window.GetWidth(), self.window.GetHeight()
        self.ctx = rf.Context(rf.ContextConfig(rf.GraphicsApi.GRAPHICS_API_OPENGL))
        self.model = kinevo.load_model("sample")
        self.data = kinevo.KvData(self.model)
        kinevo.forward(self.model, self.data)
        self.model_scene = self.ctx.create_scene(rf.SceneParams())
        self.ui_scene = self.ctx.create_scene(rf.SceneParams())
        self.ms = _studio.native_viewer_cc.ModelScene(self.ctx, self.model_scene, self.model)
        self.bridge = _studio.native_viewer_cc.ImguiBridge(self.ctx, self.ui_scene)
        self.target = self.ctx.create_render_target(rf.RenderTargetConfig(self.w, self.h))
        self.centre = np.asarray(self.data.xpos)[1:].mean(axis=0)

    def close(self):
        # The renderer objects go before the window and its Dear ImGui context.
        del self.bridge, self.ms, self.target, self.model_scene, self.ui_scene, self.ctx
        del self.window

    def frame(self, passes=("model", "interface")):
        rf, w, h = self.rf, self.w, self.h
        self.window.NewFrame()
        ux.info_gui(self.model, self.data, False, 60.0)
        self.bridge.update()
        self.ms.sync(w, h, self.model, self.data, kinevo.KvPerturb(), kinevo.KvCamera(),
                     kinevo.KvVisOption(), [])
        requests = {
            "model": rf.RenderRequest(self.model_scene, model_camera(rf, self.centre),
                                      rf.Rect(0, 0, w, h), self.target),
            "interface": rf.RenderRequest(self.ui_scene, interface_camera(rf, w, h),
                                          rf.Rect(0, 0, w, h), self.target,
                                          post_processing=False, shadows=False),
        }
        pixels = np.zeros((h, w, 4), np.uint8)
        read = rf.ReadRequest(self.target)
        read.set_buffer(pixels)
        self.ctx.render([requests[p] for p in passes], [read])
        rgb = np.ascontiguousarray(pixels[..., :3])
        self.window.Present(rgb)
        return rgb


def save(name, rgb):
    rgba = np.concatenate([rgb, np.full(rgb.shape[:2] + (1,), 255, np.uint8)], axis=2)
    write_png(os.path.join(OUT_DIR, f"composed_frame_{name}.png"), rgba)


def test_model_and_interface_passes_compose_in_one_read():
    studio = Studio()
    try:
        for _ in range(2):  # the font atlas reaches the engine in the first frame
            both = studio.frame()
        model_only = studio.frame(("model",))
        interface_only = studio.frame(("interface",))
    finally:
        studio.close()
    for name, image in (("both", both), ("model_only", model_only),
                        ("interface_only", interface_only)):
        save(name, image)
    h, w, _ = both.shape
    # The interface alone draws its panel over the black clear colour.
    drawn = interface_only.max(axis=2) > 0
    assert 0.2 * w * h < drawn.sum() < 0.8 * w * h
    # Outside the panel the composed frame is the model pass (up to the model pass's temporal
    # dithering); inside, the nearly opaque panel (Dear ImGui's window background lets a little
    # of the model through).
    outside = np.abs(both[~drawn].astype(int) - model_only[~drawn]).max(axis=1)
    assert (outside <= 3).mean() > 0.99
    inside = np.abs(both[drawn].astype(int) - interface_only[drawn]).max(axis=1)
    assert np.median(inside) <= 16 and (inside <= 40).mean() > 0.95
    # The model pass is not one flat colour (sky, floor and bodies).
    assert len(np.unique(model_only.reshape(-1, 3), axis=0)) > 20


class SdlSysWmInfo(ctypes.Structure):
    _fields_ = [("version", ctypes.c_uint8 * 3), ("subsystem", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("padding", ctypes.c_uint8 * 64)]


class XImageHead(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def screenshot(title, width, height):
    """What the X server shows of the SDL window called `title`, as (height, width, 3) RGB."""
    sdl = ctypes.CDLL("libSDL2-2.0.so.0")
    sdl.SDL_GetWindowFromID.restype = ctypes.c_void_p
    sdl.SDL_GetWindowTitle.restype = ctypes.c_char_p
    sdl.SDL_GetWindowTitle.argtypes = [ctypes.c_void_p]
    sdl.SDL_GetWindowWMInfo.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    window = next(w for w in (sdl.SDL_GetWindowFromID(i) for i in range(1, 64))
                  if w and sdl.SDL_GetWindowTitle(w) == title.encode())
    info = SdlSysWmInfo()
    sdl.SDL_GetVersion(ctypes.byref(info, 0))
    assert sdl.SDL_GetWindowWMInfo(window, ctypes.byref(info)) == 1
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XGetImage.restype = ctypes.POINTER(XImageHead)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync(info.display, 0)
    image = x11.XGetImage(info.display, info.window, 0, 0, width, height, ~0 & 0xFFFFFFFF, 2)
    head = image.contents
    assert head.bits_per_pixel == 32 and head.byte_order == 0  # BGRX, little-endian
    raw = ctypes.string_at(head.data, head.bytes_per_line * height)
    rows = np.frombuffer(raw, np.uint8).reshape(height, head.bytes_per_line)
    bgrx = rows[:, :width * 4].reshape(height, width, 4)
    x11.XFree(head.data)
    x11.XFree(image)
    return np.ascontiguousarray(bgrx[..., 2::-1])


def test_an_offscreen_window_presents_the_composed_frame():
    studio = Studio("opengl_headless")
    try:
        for _ in range(2):
            presented = studio.frame()
        shown = screenshot("composed frame", studio.w, studio.h)
    finally:
        studio.close()
    save("window_presented", presented)
    save("window_shown", shown)
    h, w, _ = presented.shape
    assert len(np.unique(presented.reshape(-1, 3), axis=0)) > 20
    assert (np.abs(shown.astype(int) - presented).max(axis=2) <= 2).mean() > 0.99
