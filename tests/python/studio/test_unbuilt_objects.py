"""Objects made by `Cls.__new__(Cls)` alone, and `__init__` called on a live object.

Every class of the package's extension modules is found by introspection, so a class added later is
covered too. Each check runs in a child interpreter: before the fix, methods of such objects ran on
memory that was never built (crashes, a division by zero, hangs on an unbuilt mutex).
"""
import sys
import textwrap

import process_ends

MODULES = ("kinevo._studio", "kinevo._batch", "kinevo._callbacks")

# Collects every class defined in the modules (submodules and nested classes included) and, for
# each, an object made by __new__ alone; then calls every method and reads and writes every
# property of it. A method is called with as many arguments as it takes, all None, 0 or "" (the
# first count and filler that pybind11 does not refuse as arguments). Prints one line per outcome.
PROBE = """
import importlib, sys, types
import kinevo

NEVER = "never initialised"
SKIP = {"__init__", "__new__", "__setstate__", "__class__", "__init_subclass__", "__subclasshook__",
        "__getattribute__", "__setattr__", "__delattr__", "__dir__", "__reduce__", "__reduce_ex__",
        "__sizeof__", "__format__"}

def classes(scope, prefix, seen):
    for value in list(vars(scope).values()):
        if isinstance(value, type) and getattr(value, "__module__", "").startswith(prefix):
            if value not in seen:
                seen.append(value)
                classes(value, prefix, seen)
        elif isinstance(value, types.ModuleType) and value.__name__.startswith(prefix + "."):
            classes(value, prefix, seen)
    return seen

def outcome(call):
    try:
        call()
    except ValueError as e:
        return "refused" if NEVER in str(e) else "ValueError: " + str(e)
    except TypeError as e:
        if "incompatible" in str(e) or "arguments" in str(e):
            return "arity"
        return "TypeError: " + str(e)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "returned"

found = []
for name in sys.argv[1:]:
    module = importlib.import_module(name)
    found += [(name, c) for c in classes(module, name, [])]
print("classes", len(found), flush=True)
for module_name, cls in found:
    for attr, value in vars(cls).items():
        if attr in SKIP:
            continue
        label = cls.__qualname__ + "." + attr
        obj = cls.__new__(cls)
        if type(value).__name__ == "pybind11_static_property":
            continue  # of the class, not of its objects
        if isinstance(value, property):
            print(label, "get", outcome(lambda: getattr(obj, attr)), flush=True)
            if value.fset is not None:
                print(label, "set", outcome(lambda: setattr(obj, attr, None)), flush=True)
                print(label, "set0", outcome(lambda: setattr(obj, attr, 0)), flush=True)
            continue
        if not callable(value) or isinstance(value, type):
            continue
        method = getattr(obj, attr)
        result = "arity"
        for count in range(10):
            for filler in (None, 0, ""):
                result = outcome(lambda: method(*([filler] * count)))
                if result != "arity":
                    break
            if result != "arity":
                break
        print(label, "call", result, flush=True)
print("done", flush=True)
"""

# Methods whose self is any Python object (pybind11's enum comparison with a value of another
# type, the cross-module conduit): they never read the C++ value, so they may answer.
MAY_ANSWER = ("._pybind11_conduit_v1_ ", ".__eq__ ", ".__ne__ ")


def run_probe(*modules):
    proc = process_ends.run(
        [sys.executable, "-c", textwrap.dedent(PROBE), *modules],
        capture_output=True, text=True,
    )
    return proc


def test_every_method_of_an_unbuilt_object_raises():
    proc = run_probe(*MODULES)
    assert proc.returncode == 0, proc.stdout[-3000:] + proc.stderr[-3000:]
    lines = proc.stdout.splitlines()
    assert lines[-1] == "done"
    assert int(lines[0].split()[1]) > 60  # the renderer's 57 classes and the Studio's
    results = [line for line in lines[1:-1]]
    bad = [line for line in results
           if not line.endswith(" refused") and not any(m in line for m in MAY_ANSWER)]
    assert not bad, "\n".join(bad)
    # The reported cases: a scene's remove_light, set_msaa, and the headless UI's locked methods.
    for case in ("Scene.remove_light call refused", "Scene.set_msaa call refused",
                 "HeadlessUi.end_session call refused", "Batch.step call refused",
                 "Camera.pos get refused"):
        assert case in results


def run_child(code):
    return process_ends.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                            text=True)


def test_unbuilt_object_as_an_argument_is_refused():
    proc = run_child("""
        from kinevo._studio import _render_filament as rf
        request = rf.RenderRequest()
        for call in (lambda: rf.RenderRequest(camera=rf.Camera.__new__(rf.Camera)),
                     lambda: setattr(request, "viewport", rf.Rect.__new__(rf.Rect)),
                     lambda: rf.Context(rf.ContextConfig.__new__(rf.ContextConfig))):
            try:
                call()
            except ValueError as e:
                assert "was never initialised" in str(e), e
            else:
                raise AssertionError("accepted an unbuilt object")
        print("ok")
    """)
    assert proc.returncode == 0 and "ok" in proc.stdout, proc.stderr[-3000:]


def test_second_init_is_refused_and_the_object_is_kept():
    proc = run_child("""
        import os
        from kinevo._studio import _render_filament as rf
        from kinevo._studio.headless_ui import HeadlessUi
        camera = rf.Camera(frustum_near=0.5)
        ui = HeadlessUi("first")
        for obj, args in ((camera, {"frustum_near": 2.0}), (ui, {"title": "second"})):
            try:
                obj.__init__(**args)
            except ValueError as e:
                assert "already initialised" in str(e), e
            else:
                raise AssertionError("a second __init__ was accepted")
        assert camera.frustum_near == 0.5
        assert ui.last_frame_index() == 0
        # Built through __new__ then __init__, as Python itself does, works once.
        late = rf.Camera.__new__(rf.Camera)
        late.__init__(frustum_far=3.0)
        assert late.frustum_far == 3.0
        # Subclasses keep working.
        class Cam(rf.Camera):
            def __init__(self):
                super().__init__(frustum_top=1.0)
        assert Cam().frustum_top == 1.0
        assert rf.Context.__init__.__doc__.startswith("__init__(self: ")
        print("ok")
    """)
    assert proc.returncode == 0 and "ok" in proc.stdout, proc.stdout + proc.stderr[-3000:]
