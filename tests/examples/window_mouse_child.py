"""Child of test_examples.py: the examples' free camera in an SDL window, moved by mouse input that
the X server's XTEST extension injects as a user's hand would (the window's events reach Dear
ImGui's input through SDL). Prints one JSON line per step: the camera after it, and SDL's global
pointer position (what Dear ImGui's SDL2 backend reads each frame while no button is down) in
window pixels. Last, the pointer is warped as `xdotool mousemove` moves it, then moved by XTEST."""
import ctypes
import json
import os
import sys
import time

import numpy as np

import kinevo
from kinevo import _studio
from kinevo._studio import ux

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])  # examples/
from free_camera import start_camera  # noqa: E402

DEADLINE = 60.0  # seconds for one step's events to reach the camera, on a busy machine too

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
sdl = ctypes.CDLL("libSDL2-2.0.so.0")  # the library the window's module uses
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                      ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                             ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
sdl.SDL_GetGlobalMouseState.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                      ctypes.c_ulong]


def main():
    display = x11.XOpenDisplay(None)
    assert display, "no X display"
    model = kinevo.load_model(os.path.join(sys.argv[1], "models", "arm.json"))
    # The "opengl" mode has an X window id (the offscreen modes give none) and presents nothing
    # of its own: no renderer is needed to move the camera.
    window = _studio.window.Window("camera", 960, 600, "opengl")
    width = window.GetWidth()
    data = kinevo.KvData(model)
    kinevo.forward(model, data)
    camera = start_camera(model, data)

    # Window pixels to the root window's, where XTEST puts the pointer.
    rx, ry, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    x11.XTranslateCoordinates(display, window.GetNativeWindowHandle(),
                              x11.XDefaultRootWindow(display), 0, 0, rx, ry, child)

    def move(x, y):
        xtst.XTestFakeMotionEvent(display, -1, rx.value + x, ry.value + y, 0)

    def button(number, down):
        xtst.XTestFakeButtonEvent(display, number, down, 0)

    def frames_until(done, at_least=1):
        """Window frames, each moving the camera with its mouse, until `done()` holds; the
        caller's checks then report a camera that never got there."""
        x11.XSync(display, 0)
        end = time.monotonic() + DEADLINE
        for frame in range(10**9):
            window.NewFrame()
            ux.move_camera_with_mouse(model, camera, False)
            window.Present()
            if (frame + 1 >= at_least and done()) or time.monotonic() > end:
                return

    def pointer():
        x, y = ctypes.c_int(), ctypes.c_int()
        sdl.SDL_GetGlobalMouseState(x, y)
        return [x.value - rx.value, y.value - ry.value]

    def report(step):
        print(json.dumps(dict(step=step, width=width, height=window.GetHeight(),
                              azimuth=camera.azimuth, elevation=camera.elevation,
                              distance=camera.distance, lookat=list(camera.lookat),
                              pointer=pointer())),
              flush=True)

    move(700, 300)  # over the model, right of the panels; a move alone moves nothing
    frames_until(lambda: True, at_least=5)
    report("start")

    def drag(number, points, moved):
        """Presses `number`, moves through `points` and lets go. Dear ImGui takes a move made in
        the frame of a release as made without the button, as after a click, so each move gets
        frames of its own: until `moved(before)` says the camera took it."""
        button(number, True)
        for x, y in points:
            before = camera_numbers()
            move(x, y)
            frames_until(lambda: moved(before))
        button(number, False)
        frames_until(lambda: True, at_least=5)

    def camera_numbers():
        return (camera.azimuth, camera.elevation, camera.distance, *camera.lookat)

    # A left drag 80 pixels right and 20 down.
    drag(1, [(700 + 8 * i, 300 + 2 * i) for i in range(1, 11)],
         lambda before: camera.azimuth != before[0])
    report("left drag")

    # Two notches of the wheel away from the user.
    distance = camera.distance
    for _ in range(2):
        button(4, True)
        button(4, False)
    # Within the tolerance the test checks it with (pytest.approx): the zoom's arithmetic is not
    # exact, and a tighter wait would only run out its deadline.
    zoomed = distance * np.exp(-0.2)
    frames_until(lambda: np.isclose(camera.distance, zoomed, rtol=1e-6, atol=0))
    report("wheel")

    # A right drag 40 pixels left.
    drag(3, [(780 - 10 * i, 320) for i in range(1, 5)],
         lambda before: tuple(camera.lookat) != before[3:])
    report("right drag")

    # The pointer warped as `xdotool mousemove` moves it: the X server moves it without a device's
    # input, and SDL's global position stays where the last such input left it.
    x11.XWarpPointer(display, 0, x11.XDefaultRootWindow(display), 0, 0, 0, 0, rx.value + 600,
                     ry.value + 200)
    frames_until(lambda: True, at_least=5)
    report("warped")
    move(600, 200)  # the same place, by XTEST: the position follows
    frames_until(lambda: pointer() == [600, 200])
    report("moved by XTEST")
    del window
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
