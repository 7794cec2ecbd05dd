"""The asset provider that importing kinevo._studio registers with the engine."""
import ctypes
import os

import pytest

import kinevo
from kinevo import _studio  # noqa: F401  (registers the provider)

ASSETS = os.path.join(os.path.dirname(kinevo.__file__), "assets")


@pytest.fixture(scope="module")
def engine():
    lib = ctypes.CDLL(os.path.join(os.path.dirname(kinevo.__file__), "libkinevo.so"))
    lib.kvu_openResource.restype = ctypes.c_void_p
    lib.kvu_openResource.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p,
                                     ctypes.c_char_p, ctypes.c_size_t]
    lib.kvu_readResource.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
    lib.kvu_closeResource.argtypes = [ctypes.c_void_p]
    lib.kvp_findProvider.restype = ctypes.c_void_p
    lib.kvp_findProvider.argtypes = [ctypes.c_char_p]
    return lib


def read(engine, name):
    res = engine.kvu_openResource(b"", name, None, None, 0)
    if not res:
        return None
    try:
        buffer = ctypes.c_void_p()
        n = engine.kvu_readResource(res, ctypes.byref(buffer))
        return ctypes.string_at(buffer, n) if n > 0 else b""
    finally:
        engine.kvu_closeResource(res)


def test_engine_serves_fonts_and_renderer_assets(engine):
    assert engine.kvp_findProvider(b"font:") and engine.kvp_findProvider(b"filament:")
    for name, file in [(b"font:fontawesome-webfont.ttf", "fontawesome-webfont.ttf"),
                       (b"filament:ibl.ktx", "ibl.ktx")]:
        with open(os.path.join(ASSETS, file), "rb") as f:
            assert read(engine, name) == f.read()


def test_names_cannot_leave_the_asset_folder(engine):
    assert read(engine, b"font:missing.ttf") is None
    assert read(engine, b"font:../__init__.py") is None
    assert read(engine, b"filament:" + os.path.join(ASSETS, "ibl.ktx").encode()) is None
