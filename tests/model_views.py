"""Cameras that look at a point, and a frame of a scene seen from behind and above a centre, read
back into numpy."""

import numpy as np


def look_at_camera(rf, eye, centre, fovy_degrees=45.0, near=0.05, far=50.0):
    """A perspective camera at `eye` looking at `centre`, z up, `fovy_degrees` high."""
    eye, centre = np.asarray(eye, dtype=float), np.asarray(centre, dtype=float)
    forward = (centre - eye) / np.linalg.norm(centre - eye)
    right = np.cross(forward, (0.0, 0.0, 1.0))
    right /= np.linalg.norm(right)
    half = near * np.tan(np.radians(fovy_degrees) / 2)
    return rf.Camera(pos=tuple(eye), forward=tuple(forward), up=tuple(np.cross(right, forward)),
                     frustum_bottom=-half, frustum_top=half, frustum_width=0, frustum_near=near,
                     frustum_far=far)


def draw_looking_at(rf, ctx, scene, target, size, centre, shadows=True):
    """Renders `scene` into `target` (`size` = (width, height)) from 3 m behind and 1.5 m above
    `centre`, and returns the (height, width, 4) pixels."""
    width, height = size
    centre = np.asarray(centre, dtype=float)
    eye = centre + np.array([0.0, -3.0, 1.5])
    fwd = (centre - eye) / np.linalg.norm(centre - eye)
    right = np.cross(fwd, (0, 0, 1))
    up = np.cross(right / np.linalg.norm(right), fwd)
    cam = rf.Camera(pos=tuple(eye), forward=tuple(fwd), up=tuple(up), frustum_bottom=-0.012,
                    frustum_top=0.012, frustum_near=0.05, frustum_far=50)
    req = rf.RenderRequest(scene, cam, rf.Rect(0, 0, width, height), target, shadows=shadows,
                           post_processing=True, headlight=False)
    pixels = np.zeros((height, width, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([req], [read])
    return pixels
