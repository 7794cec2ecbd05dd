// kinevo._callbacks: Python access to the engine's eleven process-wide hook variables.
#include <iterator>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include "python/callbacks/callback_failure.h"
#include "python/callbacks/setters.h"
#include "python/callbacks/slots.h"

namespace py = pybind11;
using kinevo::python::Slot;

namespace {

constexpr Slot kSlotOrder[] = {
    Slot::kUserWarning, Slot::kUserMalloc,    Slot::kUserFree, Slot::kPassive,
    Slot::kControl,     Slot::kContactFilter, Slot::kSensor,   Slot::kTime,
    Slot::kActDyn,      Slot::kActGain,       Slot::kActBias,
};

template <Slot S>
void Set(py::object value) {
  if constexpr (S == Slot::kUserMalloc || S == Slot::kUserFree) {
    kinevo::python::InstallMemoryHook(S, value);
  } else if constexpr (S == Slot::kTime) {
    kinevo::python::InstallTimeHook(value);
  } else {
    kinevo::python::InstallHook(S, value);
  }
}

template <Slot S>
py::object Get() {
  return kinevo::python::StoredOrNone(S);
}

template <Slot... S>
void DefineSetters(py::module_& m) {
  (m.def((std::string("set_") + kinevo::python::SlotName(S)).c_str(), &Set<S>), ...);
}

template <Slot... S>
void DefineGetters(py::module_& m) {
  (m.def((std::string("get_") + kinevo::python::SlotName(S)).c_str(), &Get<S>), ...);
}

template <std::size_t... I>
void DefineAll(py::module_& m, std::index_sequence<I...>) {
  DefineSetters<kSlotOrder[I]...>(m);
  DefineGetters<kSlotOrder[I]...>(m);
}

}  // namespace

PYBIND11_MODULE(_callbacks, m) {
  // The default timer counts from the import.
  kinevo::python::InstallDefaultTimer();
  kinevo::python::RegisterCallbackFailureTranslator();
  DefineAll(m, std::make_index_sequence<std::size(kSlotOrder)>());
  // The setters look ctypes up: imported with this module, so that no setter imports it. A
  // fork while another thread imported a module leaves the child that module's import lock
  // held by a thread it does not have, and the child's own import of it waits forever. Without
  // ctypes the module still loads; the setters that need it report that.
  try {
    py::module_::import("ctypes");
  } catch (py::error_already_set&) {
    // Dropping the caught error clears it.
  }
}
