"""ux: picture in picture."""
import pytest

from kinevo._studio import ux
from ux_frame_support import headless_window


def state(camera=0, texture=0):
    s = ux.PipState()
    s.camera, s.texture = camera, texture
    return s


def fields(pips):
    return [(p.camera, p.texture) for p in pips]


def test_types():
    s = ux.PipSource()
    assert (s.name, s.texture, s.aspect_ratio) == ("", 0, 1.0)
    s = ux.PipSource("side", 7, aspect_ratio=0.1)
    assert (s.name, s.texture) == ("side", 7)
    assert s.aspect_ratio == pytest.approx(0.1)  # single precision
    assert s.aspect_ratio != 0.1
    p = ux.PipState()
    assert (p.camera, p.texture) == (0, 0)
    p.texture = 2**64 - 1
    assert p.texture == 2**64 - 1
    for bad in (lambda: ux.PipSource(texture=-1), lambda: setattr(p, "texture", -1),
                lambda: setattr(p, "texture", 2**64), lambda: setattr(p, "camera", 2**31)):
        with pytest.raises(TypeError):
            bad()
    assert p.texture == 2**64 - 1 and p.camera == 0
    assert ux.pip_gui.__doc__.strip().startswith("pip_gui(sources: collections.abc.Sequence")


def test_list_semantics():
    with headless_window() as frame:
        with frame():
            # No sources: the same states come back, nothing is drawn.
            given = [state(3, 9)]
            assert fields(ux.pip_gui([], given)) == [(3, 9)]
            # One source, no states: one state on it.
            assert fields(ux.pip_gui([ux.PipSource("main", 11)], [])) == [(0, 11)]
            # Indexes outside the list are clamped; the textures are copied in.
            two = [ux.PipSource("a", 21), ux.PipSource("b", 22, 2.0)]
            given = [state(7), state(-4), state(1, 99)]
            result = ux.pip_gui(two, given)
            assert fields(result) == [(1, 22), (0, 21), (1, 22)]
            # The objects passed in are untouched, the results are new objects.
            assert fields(given) == [(7, 0), (-4, 0), (1, 99)]
            assert all(r is not g for r, g in zip(result, given))
            result[0].camera = 0
            assert given[0].camera == 7


def test_iterables_are_accepted_and_bad_elements_refused():
    with headless_window() as frame:
        with frame():
            sources = (ux.PipSource(str(i), i + 1) for i in range(2))
            assert fields(ux.pip_gui(sources, {state(1)})) == [(1, 2)]
            assert fields(ux.pip_gui(map(lambda s: s, [ux.PipSource("x", 5)]), ())) == [(0, 5)]
            with pytest.raises(TypeError):
                ux.pip_gui("ab", [])
            with pytest.raises(TypeError):
                ux.pip_gui([ux.PipState()], [])
            # A None element is refused with the binding library's cast error.
            with pytest.raises(RuntimeError, match="Unable to cast None to PipSource"):
                ux.pip_gui([ux.PipSource(), None], [])
            with pytest.raises(RuntimeError, match="Unable to cast None to PipState"):
                ux.pip_gui([ux.PipSource()], [ux.PipState(), None])
    with pytest.raises(RuntimeError, match="Dear ImGui"):
        ux.pip_gui([ux.PipSource()], [])
