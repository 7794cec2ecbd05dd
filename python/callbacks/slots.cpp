#include "python/callbacks/slots.h"

#include <type_traits>

#include <kinevo/kinevo.h>

#include "python/callbacks/trampolines.h"

namespace kinevo::python {
namespace {

template <auto* Hook>
void StoreAddress(std::uintptr_t address) {
  using Function = std::remove_pointer_t<decltype(Hook)>;
  *Hook = reinterpret_cast<Function>(address);
}

template <typename Function>
std::uintptr_t AddressOf(Function* function) {
  return reinterpret_cast<std::uintptr_t>(function);
}

struct SlotInfo {
  const char* name;
  void (*write)(std::uintptr_t);
  std::uintptr_t trampoline;  // 0: the slot takes C function pointers only
};

const SlotInfo& Info(Slot slot) {
  static const SlotInfo table[kSlotCount] = {
      {"kvu_user_warning", &StoreAddress<&kvu_user_warning>, AddressOf(&CallWarningHook)},
      {"kvu_user_malloc", &StoreAddress<&kvu_user_malloc>, 0},
      {"kvu_user_free", &StoreAddress<&kvu_user_free>, 0},
      {"kvcb_passive", &StoreAddress<&kvcb_passive>, AddressOf(&CallPassiveHook)},
      {"kvcb_control", &StoreAddress<&kvcb_control>, AddressOf(&CallControlHook)},
      {"kvcb_contactfilter", &StoreAddress<&kvcb_contactfilter>,
       AddressOf(&CallContactFilterHook)},
      {"kvcb_sensor", &StoreAddress<&kvcb_sensor>, AddressOf(&CallSensorHook)},
      {"kvcb_time", &StoreAddress<&kvcb_time>, AddressOf(&CallTimerHook)},
      {"kvcb_act_dyn", &StoreAddress<&kvcb_act_dyn>, AddressOf(&CallActDynHook)},
      {"kvcb_act_gain", &StoreAddress<&kvcb_act_gain>, AddressOf(&CallActGainHook)},
      {"kvcb_act_bias", &StoreAddress<&kvcb_act_bias>, AddressOf(&CallActBiasHook)},
  };
  return table[static_cast<int>(slot)];
}

}  // namespace

const char* SlotName(Slot slot) { return Info(slot).name; }

PyObject*& StoredObject(Slot slot) {
  // Process-wide and never released at shutdown: a trampoline may still run on an engine thread.
  static PyObject* stored[kSlotCount] = {};
  return stored[static_cast<int>(slot)];
}

void WriteHook(Slot slot, std::uintptr_t address) { Info(slot).write(address); }

std::uintptr_t TrampolineAddress(Slot slot) { return Info(slot).trampoline; }

}  // namespace kinevo::python
