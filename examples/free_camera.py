"""Looking around a model as in any viewer: the Studio's free camera, moved by the mouse.

The engine's camera (`kinevo.KvCamera`) is abstract: a point it looks at (`lookat`), how far the
eye stands from it (`distance`), and the direction the eye looks from, as angles in degrees
(`azimuth` about the vertical, `elevation` above or below the horizon). The Studio moves it in
place from a frame's mouse input:

    camera = start_camera(model, data)               # looks at the model's bodies
    ...                                              # inside each frame, after its panels:
    ux.move_camera_with_mouse(model, camera, False)  # left drag rotates, right drag moves,
                                                     # the wheel (or a middle drag) zooms
    request = rf.RenderRequest(scene, render_camera(rf, camera), viewport, target)

`move_camera_with_mouse` reads the mouse of the current Dear ImGui context (a `Window`'s, or a
`HeadlessUi`'s with the browser's input) and leaves the camera alone while the mouse is over a
panel: drag on the model, outside the panels.
"""
import numpy as np

from kinevo import KvCamera
from kinevo._studio import ux


def start_camera(model, data):
    """A free camera at the engine's default view, azimuth 90 and elevation -45 degrees at
    distance 2.0, that looks at the middle of the model's bodies (as placed in `data`). The
    model's own view (the azimuth and elevation of its visual settings, which the Studio's Align
    button applies) is not read: Python has no access to it."""
    camera = KvCamera()
    ux.set_camera(model, camera, ux.FREE_CAMERA_IDX)
    if model.nbody > 1:  # body 0 is the world
        camera.lookat[:] = np.asarray(data.xpos)[1:].mean(axis=0)
    return camera


def render_camera(rf, camera, fovy_degrees=45.0):
    """The renderer's camera (`rf.Camera`) at the eye of the abstract `camera`."""
    azimuth, elevation = np.radians(camera.azimuth), np.radians(camera.elevation)
    forward = np.array([np.cos(elevation) * np.cos(azimuth), np.cos(elevation) * np.sin(azimuth),
                        np.sin(elevation)])
    # Up tilts with the elevation, so looking straight down or up still has one.
    up = np.array([-np.sin(elevation) * np.cos(azimuth), -np.sin(elevation) * np.sin(azimuth),
                   np.cos(elevation)])
    eye = np.asarray(camera.lookat, float) - camera.distance * forward
    # Clipping planes that follow the zoom, so a close look and a far one both stay in view.
    near, far = camera.distance / 100, camera.distance * 100
    half = near * np.tan(np.radians(fovy_degrees) / 2)
    return rf.Camera(pos=tuple(eye), forward=tuple(forward), up=tuple(up), frustum_bottom=-half,
                     frustum_top=half, frustum_width=0, frustum_near=near, frustum_far=far)
