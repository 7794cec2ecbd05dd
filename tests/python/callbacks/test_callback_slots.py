"""Setters and getters of the eleven slots, read back through the engine's raw hook variables."""

import ctypes
import gc
import weakref

import pytest

import kinevo._callbacks as callbacks
from callbacks_support import MEMORY_SLOTS, SLOTS, address_of, raw_slot

CALLABLE_SLOTS = [s for s in SLOTS if s not in MEMORY_SLOTS]


def setter(slot):
    return getattr(callbacks, "set_" + slot)


def getter(slot):
    return getattr(callbacks, "get_" + slot)


def c_pointer(lib, slot):
    """A real C function of the slot's kind, exported by the engine's test knobs."""
    return getattr(lib, "kvtest_cb_" + slot.split("_", 1)[1])


def test_module_defines_setters_then_getters_in_slot_order():
    names = [n for n in vars(callbacks) if n.startswith(("set_", "get_"))]
    assert names == ["set_" + s for s in SLOTS] + ["get_" + s for s in SLOTS]
    assert callbacks.set_kvcb_control.__doc__.startswith("set_kvcb_control(arg0: object) -> None")
    assert callbacks.get_kvcb_control.__doc__.startswith("get_kvcb_control() -> object")


@pytest.mark.parametrize("slot", SLOTS)
def test_none_and_c_pointer_round_trip(lib, slot):
    pointer = c_pointer(lib, slot)
    setter(slot)(pointer)
    assert getter(slot)() is pointer
    assert raw_slot(lib, slot) == address_of(pointer)

    setter(slot)(None)
    assert getter(slot)() is None
    if slot == "kvcb_time":
        assert raw_slot(lib, slot) is not None  # the default timer is back
    else:
        assert raw_slot(lib, slot) is None


@pytest.mark.parametrize("slot", CALLABLE_SLOTS)
def test_python_callable_installs_the_slot_trampoline(lib, slot):
    def f(*args):
        return 0

    setter(slot)(f)
    assert getter(slot)() is f
    assert getter(slot)() is getter(slot)()
    trampoline = raw_slot(lib, slot)
    assert trampoline is not None

    # Another callable keeps the same trampoline: only the stored object changes.
    g = lambda *args: 0  # noqa: E731
    setter(slot)(g)
    assert getter(slot)() is g
    assert raw_slot(lib, slot) == trampoline


@pytest.mark.parametrize("slot", CALLABLE_SLOTS)
@pytest.mark.parametrize("bad", [5, "text", object()])
def test_non_callable_is_refused_and_keeps_the_installed_one(lib, slot, bad):
    pointer = c_pointer(lib, slot)
    setter(slot)(pointer)
    with pytest.raises(TypeError, match=r"^callback is not an Optional\[Callable\]$"):
        setter(slot)(bad)
    assert getter(slot)() is pointer
    assert raw_slot(lib, slot) == address_of(pointer)


@pytest.mark.parametrize("slot", MEMORY_SLOTS)
@pytest.mark.parametrize("bad", [lambda *a: 0, 5])
def test_memory_slots_take_only_c_pointers(lib, slot, bad):
    pointer = c_pointer(lib, slot)
    setter(slot)(pointer)
    with pytest.raises(TypeError, match="^" + slot + " must be a C function pointer$"):
        setter(slot)(bad)
    assert getter(slot)() is pointer
    assert raw_slot(lib, slot) == address_of(pointer)


@pytest.mark.parametrize("slot", SLOTS)
def test_null_c_pointer_raises_and_installs_nothing(lib, slot):
    pointer = c_pointer(lib, slot)
    setter(slot)(pointer)
    null = ctypes.CFUNCTYPE(None)()
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance"):
        setter(slot)(null)
    assert getter(slot)() is pointer
    assert raw_slot(lib, slot) == address_of(pointer)


def test_python_thunk_is_taken_as_a_c_pointer(lib):
    thunk = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)(lambda m, d: None)
    callbacks.set_kvcb_control(thunk)
    assert callbacks.get_kvcb_control() is thunk
    assert raw_slot(lib, "kvcb_control") == address_of(thunk)


def test_setters_take_one_positional_argument():
    with pytest.raises(TypeError):
        callbacks.set_kvcb_control(value=None)
    with pytest.raises(TypeError):
        callbacks.set_kvcb_control()
    with pytest.raises(TypeError):
        callbacks.get_kvcb_control(None)


def test_replaced_object_is_released_only_by_the_next_install():
    class Callback:
        def __call__(self, m, d):
            pass

    first = Callback()
    released = []
    weakref.finalize(first, released.append, "first")
    callbacks.set_kvcb_passive(first)
    del first
    gc.collect()
    assert released == []  # the module holds its own reference
    callbacks.set_kvcb_passive(None)
    gc.collect()
    assert released == ["first"]


def test_default_timer_counts_seconds_and_comes_back_on_none(lib):
    default_address = raw_slot(lib, "kvcb_time")
    assert callbacks.get_kvcb_time() is None
    timer = ctypes.CFUNCTYPE(ctypes.c_double)(default_address)
    first = timer()
    second = timer()
    assert 0.0 <= first <= second < 24 * 3600.0  # seconds since the import, not milliseconds

    python_timer = lambda: 1.0  # noqa: E731
    released = []
    weakref.finalize(python_timer, released.append, True)
    callbacks.set_kvcb_time(python_timer)
    assert raw_slot(lib, "kvcb_time") != default_address
    del python_timer
    callbacks.set_kvcb_time(None)
    gc.collect()
    assert raw_slot(lib, "kvcb_time") == default_address
    assert callbacks.get_kvcb_time() is None
    assert released == [True]
    assert timer() >= second  # one clock, never restarted


def test_a_hook_written_elsewhere_is_not_reported(lib):
    ctypes.c_void_p.in_dll(lib, "kvcb_control").value = address_of(lib.kvtest_cb_control)
    assert callbacks.get_kvcb_control() is None
    callbacks.set_kvcb_control(None)
    assert raw_slot(lib, "kvcb_control") is None


@pytest.mark.parametrize("slot, installed", [(s, "callable") for s in CALLABLE_SLOTS] +
                         [(s, "C pointer") for s in SLOTS])
def test_an_installation_overwritten_elsewhere_is_reported_no_more(lib, slot, installed):
    value = (lambda *args: 0) if installed == "callable" else c_pointer(lib, slot)
    setter(slot)(value)
    assert getter(slot)() is value
    other = ctypes.CFUNCTYPE(None)(lambda: None)  # any other function written by other code
    ctypes.c_void_p.in_dll(lib, slot).value = address_of(other)
    assert getter(slot)() is None
    setter(slot)(value)
    assert getter(slot)() is value


def test_the_package_reexports_the_setters():
    import kinevo
    for slot in SLOTS:
        assert getattr(kinevo, "set_" + slot) is getattr(callbacks, "set_" + slot)
