"""The picture of a scene that an ImguiBridge fills: drawn by the orthographic camera that puts
the interface's pixel (x, y) on the target's pixel (x, y), without post-processing or shadows."""
import numpy as np

from kinevo import _studio

rf = _studio._render_filament


def interface_camera(width, height):
    return rf.Camera(pos=(0, 0, -1), forward=(0, 0, 1), up=(0, -1, 0), frustum_center=width / 2,
                     frustum_width=width / 2, frustum_bottom=-height, frustum_top=0,
                     frustum_near=0.5, frustum_far=2, orthographic=True)


def draw_interface(ctx, scene, target, width, height):
    """Renders `scene` into `target` (`width` x `height`); the picture read back, RGBA."""
    pixels = np.zeros((height, width, 4), np.uint8)
    read = rf.ReadRequest(target)
    read.set_buffer(pixels)
    ctx.render([rf.RenderRequest(scene, interface_camera(width, height),
                                 rf.Rect(0, 0, width, height), target, post_processing=False,
                                 shadows=False)], [read])
    return pixels
