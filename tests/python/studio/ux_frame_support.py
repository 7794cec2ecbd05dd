"""A headless Studio window whose Dear ImGui frames the ux tests draw into."""
import contextlib

import numpy as np

from kinevo import _studio


@contextlib.contextmanager
def headless_window(width=800, height=600):
    """Yields a function `frame()` that begins a frame, to be used as a context manager: the frame
    is ended and presented when the block leaves."""
    w = _studio.window.Window("ux test", width, height, "opengl_headless")

    @contextlib.contextmanager
    def frame():
        w.NewFrame()
        try:
            yield
        finally:
            w.Present(np.zeros(w.GetWidth() * w.GetHeight() * 3, np.uint8))

    try:
        yield frame
    finally:
        del w
