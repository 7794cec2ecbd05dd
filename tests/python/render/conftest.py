"""The `_render_filament` submodule under test.

It is `kinevo._studio._render_filament` when `_studio` is built, else the test-only module that
holds the submodule alone. One process never loads both: the handle classes are registered where
every module sees them, so a second registration would fail.
"""
import importlib
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))


def load_submodule():
    import kinevo  # registers the engine's types (kvtSleepState among them) first

    try:
        studio = importlib.import_module("kinevo._studio")
    except ImportError:
        return importlib.import_module("_render_filament_host")._render_filament
    return studio._render_filament


@pytest.fixture(scope="session")
def rf():
    return load_submodule()
