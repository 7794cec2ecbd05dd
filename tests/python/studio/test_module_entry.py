"""The module entry of kinevo._studio: submodules, their order, the module cache and retries."""
import importlib
import sys
import textwrap
import types

import pytest

import kinevo
from kinevo import _studio

import kinevo._batch

import process_ends

SUBMODULES = ["_render_filament", "native_viewer_cc", "sim", "ux", "window", "headless_ui",
              "state_payload"]


def test_seven_submodules_in_order_and_in_sys_modules():
    found = [name for name, value in vars(_studio).items() if isinstance(value, types.ModuleType)]
    assert found == SUBMODULES
    for name in SUBMODULES:
        sub = getattr(_studio, name)
        assert sub.__name__ == f"kinevo._studio.{name}"
        assert sys.modules[f"kinevo._studio.{name}"] is sub
        assert sub.__file__ == _studio.__file__
    assert importlib.import_module("kinevo._studio.sim") is _studio.sim


def test_docstrings():
    assert _studio.__doc__ is None
    assert _studio.ux.__doc__ == "Kinevo platform UX components."
    assert _studio.headless_ui.__doc__ == (
        "Kinevo web viewer headless Studio UI, streamed to the browser")
    assert _studio.state_payload.__doc__ == "Kinevo web viewer state payload serialization"
    for name in ("_render_filament", "native_viewer_cc", "window"):
        assert getattr(_studio, name).__doc__ is None
    sim_doc = _studio.sim.__doc__
    assert isinstance(sim_doc, str) and sim_doc and "\n" not in sim_doc


def test_reimport_returns_the_same_module():
    first = sys.modules.pop("kinevo._studio")
    try:
        again = importlib.import_module("kinevo._studio")
        assert again is first
        assert again.sim is first.sim and again.ux.UxState is first.ux.UxState
    finally:
        sys.modules["kinevo._studio"] = first
        kinevo._studio = first


def run_child(code):
    result = process_ends.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                              text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


# Submodules that import kinevo._structs first, in order: native_viewer_cc, sim, ux, state_payload.
# The child fails the n-th of those imports, then retries once the import works again.
@pytest.mark.parametrize("failing_import,filled_before", [
    (1, ["_render_filament"]),
    (3, ["_render_filament", "native_viewer_cc", "sim"]),
    (4, ["_render_filament", "native_viewer_cc", "sim", "ux", "window", "headless_ui"]),
])
def test_failed_import_reports_its_cause_and_can_be_retried(failing_import, filled_before):
    out = run_child(f"""
        import builtins
        import sys
        import kinevo

        FAILING = {failing_import}
        real_import = builtins.__import__
        seen = 0

        def blocking_import(name, *args, **kwargs):
            global seen
            if name == "kinevo._structs":
                seen += 1
                if seen == FAILING:
                    raise ImportError("kinevo._structs is blocked")
            return real_import(name, *args, **kwargs)

        builtins.__import__ = blocking_import
        try:
            import kinevo._studio
        except ImportError as error:
            assert str(error) == "initialization failed", str(error)
            assert isinstance(error.__cause__, ImportError), repr(error.__cause__)
            assert str(error.__cause__) == "kinevo._structs is blocked"
        else:
            raise AssertionError("the import succeeded")
        builtins.__import__ = real_import
        assert "kinevo._studio" not in sys.modules
        names = [name for name in {SUBMODULES!r} if "kinevo._studio." + name in sys.modules]
        print(names)
        failed = sys.modules["kinevo._studio." + names[-1]]
        print([name for name in vars(failed) if not name.startswith("__")])
        before = dict((name, sys.modules["kinevo._studio." + name]) for name in names)

        import kinevo._studio as studio
        assert sys.modules["kinevo._studio.sim"] is studio.sim
        if "sim" in before:
            assert studio.sim is before["sim"]  # filled once, not registered again
        assert studio._render_filament is before["_render_filament"]
        control = studio.sim.StepControl()
        assert control.advance(None, None) == studio.sim.StepStatus.OK
        assert studio.ux.UxState().camera_index == -3
        assert studio.state_payload.__doc__ == "Kinevo web viewer state payload serialization"
        print("retried")
    """)
    # The failing submodule was created too, then left behind unfilled.
    created = filled_before + [SUBMODULES[len(filled_before)]]
    # It registered nothing: the import comes first.
    assert out.split("\n")[:3] == [repr(created), "[]", "retried"]


def test_the_package_modules_share_one_type_registry():
    # One pybind11 internals: every class of the package has the same metaclass, and a model of
    # kinevo._structs passes into _studio (the sim and ux tests step and record it).
    metaclass = type(kinevo._structs.KvModel)
    assert type(_studio.sim.StepControl) is metaclass
    assert type(_studio.ux.UxState) is metaclass
    assert type(kinevo._batch.Batch) is metaclass
