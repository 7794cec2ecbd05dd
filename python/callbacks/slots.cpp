/*
 * Maps each Slot to the engine variable behind it, through one constant table of type-erased
 * accessors, so callers handle hooks of different signatures as plain integer addresses. Two
 * arrays indexed the same way hold the state: the Python object stored per slot and the address
 * last written. WriteHook updates the record along with the engine variable, and HookIsAsWritten
 * later compares the two to detect a write made elsewhere.
 */
#include "python/callbacks/slots.h"

#include <type_traits>

#include <kinevo/kinevo.h>

#include "python/callbacks/trampolines.h"

namespace kinevo::python {
namespace {

// Hook points to the engine's variable, so stripping one pointer level yields the function pointer
// type that the integer is cast back to.
template <auto* Hook>
void StoreAddress(std::uintptr_t address) {
  using Function = std::remove_pointer_t<decltype(Hook)>;
  *Hook = reinterpret_cast<Function>(address);
}

template <auto* Hook>
std::uintptr_t LoadAddress() {
  return reinterpret_cast<std::uintptr_t>(*Hook);
}

template <auto* Function>
std::uintptr_t AddressOf() {
  return reinterpret_cast<std::uintptr_t>(Function);
}

struct SlotInfo {
  const char* name;
  void (*write)(std::uintptr_t);
  std::uintptr_t (*read)();
  std::uintptr_t (*trampoline)();  // null: the slot takes C function pointers only
};

const SlotInfo& Info(Slot slot) {
  // Rows are picked by enum value, so they must follow the order of Slot: kControl is 4 and
  // selects the fifth row, "kvcb_control".
  static constexpr SlotInfo table[kSlotCount] = {
      {"kvu_user_warning", &StoreAddress<&kvu_user_warning>, &LoadAddress<&kvu_user_warning>,
       &AddressOf<&CallWarningHook>},
      {"kvu_user_malloc", &StoreAddress<&kvu_user_malloc>, &LoadAddress<&kvu_user_malloc>, nullptr},
      {"kvu_user_free", &StoreAddress<&kvu_user_free>, &LoadAddress<&kvu_user_free>, nullptr},
      {"kvcb_passive", &StoreAddress<&kvcb_passive>, &LoadAddress<&kvcb_passive>,
       &AddressOf<&CallPassiveHook>},
      {"kvcb_control", &StoreAddress<&kvcb_control>, &LoadAddress<&kvcb_control>,
       &AddressOf<&CallControlHook>},
      {"kvcb_contactfilter", &StoreAddress<&kvcb_contactfilter>, &LoadAddress<&kvcb_contactfilter>,
       &AddressOf<&CallContactFilterHook>},
      {"kvcb_sensor", &StoreAddress<&kvcb_sensor>, &LoadAddress<&kvcb_sensor>,
       &AddressOf<&CallSensorHook>},
      {"kvcb_time", &StoreAddress<&kvcb_time>, &LoadAddress<&kvcb_time>,
       &AddressOf<&CallTimerHook>},
      {"kvcb_act_dyn", &StoreAddress<&kvcb_act_dyn>, &LoadAddress<&kvcb_act_dyn>,
       &AddressOf<&CallActDynHook>},
      {"kvcb_act_gain", &StoreAddress<&kvcb_act_gain>, &LoadAddress<&kvcb_act_gain>,
       &AddressOf<&CallActGainHook>},
      {"kvcb_act_bias", &StoreAddress<&kvcb_act_bias>, &LoadAddress<&kvcb_act_bias>,
       &AddressOf<&CallActBiasHook>},
  };
  return table[static_cast<int>(slot)];
}

// What WriteHook last wrote into each hook variable.
std::uintptr_t& LastWrite(Slot slot) {
  // Starts at zero, so a slot never written here counts as unchanged while its engine variable is
  // null.
  static std::uintptr_t written[kSlotCount] = {};
  return written[static_cast<int>(slot)];
}

}  // namespace

const char* SlotName(Slot slot) {
  return Info(slot).name;
}

// Returns the array element itself for callers to replace; reference counts are theirs to adjust.
PyObject*& StoredObject(Slot slot) {
  // Process-wide and never released at shutdown: a trampoline may still run on an engine thread.
  static PyObject* stored[kSlotCount] = {};
  return stored[static_cast<int>(slot)];
}

void WriteHook(Slot slot, std::uintptr_t address) {
  LastWrite(slot) = address;
  Info(slot).write(address);
}

bool HookIsAsWritten(Slot slot) {
  return Info(slot).read() == LastWrite(slot);
}

std::uintptr_t TrampolineAddress(Slot slot) {
  const SlotInfo& info = Info(slot);
  // Gives 0 for kUserMalloc and kUserFree, which have no trampoline.
  return info.trampoline ? info.trampoline() : 0;
}

}  // namespace kinevo::python
