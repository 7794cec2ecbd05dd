// The setters and getters of the eleven slots, as bound into kinevo._callbacks.
#pragma once

#include <pybind11/pybind11.h>

#include "python/callbacks/slots.h"

namespace kinevo::python {

// None empties the slot, a ctypes function pointer goes into the hook as its address, and any
// other callable is stored and the slot's trampoline goes into the hook.
void InstallHook(Slot slot, pybind11::handle value);

// kvu_user_malloc and kvu_user_free: None or a ctypes function pointer only.
void InstallMemoryHook(Slot slot, pybind11::handle value);

// kvcb_time: None puts the module's own timer back; anything else as InstallHook.
void InstallTimeHook(pybind11::handle value);

// The object last installed through the setter, while the hook still holds what the setter wrote
// (its trampoline, or the C function's address); None when it is empty or the hook was written
// since by other code.
pybind11::object StoredOrNone(Slot slot);

// Puts DefaultTimer into kvcb_time and empties its stored object: the module body's work.
void InstallDefaultTimer();

}  // namespace kinevo::python
