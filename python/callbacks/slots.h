// The engine's eleven process-wide hook variables and what this module installed in them.
#pragma once

#include <cstdint>

#include <Python.h>

namespace kinevo::python {

enum class Slot : int {
  kUserWarning,
  kUserMalloc,
  kUserFree,
  kPassive,
  kControl,
  kContactFilter,
  kSensor,
  kTime,
  kActDyn,
  kActGain,
  kActBias,
  kCount
};

constexpr int kSlotCount = static_cast<int>(Slot::kCount);

// Engine name of the hook, e.g. "kvcb_control".
const char* SlotName(Slot slot);

// The object last installed through the setter (a ctypes function pointer or a Python callable),
// or null. Holds one strong reference; read and written only with the interpreter lock held.
PyObject*& StoredObject(Slot slot);

// Writes `address` into the engine's hook variable of `slot`, and notes it as this module's
// last write there. With the interpreter lock held.
void WriteHook(Slot slot, std::uintptr_t address);

// Whether the engine's hook variable of `slot` still holds what WriteHook last wrote into it:
// other code of the process (the Studio's step control, ctypes) may have written it since.
// With the interpreter lock held.
bool HookIsAsWritten(Slot slot);

// Address of the trampoline that calls the stored Python callable of `slot`.
std::uintptr_t TrampolineAddress(Slot slot);

}  // namespace kinevo::python
