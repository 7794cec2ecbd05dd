#include "python/callbacks/wrapper_lookup.h"

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include <pybind11/gil_safe_call_once.h>
#include <pybind11/pybind11.h>

#include <kinevo/python/interpreter_lock.h>
#include <kinevo/python/kv_wrapper.h>

#include "python/callbacks/unexpected_error.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

constexpr const char kModelLookupKey[] = "__KINEVO_STRUCTS_KVMODELWRAPPER_LOOKUP";
constexpr const char kDataLookupKey[] = "__KINEVO_STRUCTS_KVDATAWRAPPER_LOOKUP";

// The address that kinevo._structs published under `key` in builtins, or 0. Importing _structs
// is what publishes it. Needs the lock; a failed import throws error_already_set.
std::uintptr_t FetchLookup(const char* key) {
  py::module_ structs = py::module_::import("kinevo._structs");
  py::dict builtins = py::reinterpret_borrow<py::dict>(PyEval_GetBuiltins());
  if (!builtins.attr("__contains__")(py::str(key)).cast<bool>()) {
    return 0;
  }
  py::detail::make_caster<std::uint64_t> address;
  if (!address.load(builtins[key], true)) {
    PyErr_Clear();
    return 0;
  }
  return static_cast<std::uintptr_t>(static_cast<std::uint64_t>(address));
}

void SetUnexpectedErrorLocked(const char* message) {
  PyGILState_STATE gil = EnsureGil();
  SetUnexpectedError(message);
  PyGILState_Release(gil);
}

// One cached lookup address per kind: fetched on first use (0 included) and kept for the process.
// A failed fetch caches nothing, so the next call fetches again.
template <const char* Key>
class LookupAddress {
 public:
  // False with the Python error set when the fetch failed. Call without the lock.
  static bool Get(std::uintptr_t* address) {
    if (ready_.load(std::memory_order_acquire)) {
      *address = address_;
      return true;
    }
    PyGILState_STATE gil = EnsureGil();
    bool ok = true;
    try {
      static py::gil_safe_call_once_and_store<std::uintptr_t> storage;
      address_ = storage.call_once_and_store_result([] { return FetchLookup(Key); }).get_stored();
      ready_.store(true, std::memory_order_release);
      *address = address_;
    } catch (py::error_already_set& e) {
      e.restore();
      ok = false;
    }
    PyGILState_Release(gil);
    return ok;
  }

 private:
  static inline std::atomic<bool> ready_{false};
  static inline std::uintptr_t address_ = 0;
};

template <typename Wrapper, typename Raw, const char* Key>
PyObject* FindWrapper(const Raw* raw) {
  std::uintptr_t address = 0;
  if (!LookupAddress<Key>::Get(&address)) {
    return nullptr;
  }
  if (address == 0) {
    SetUnexpectedErrorLocked("_structs module did not register its raw pointer lookup functions");
    return nullptr;
  }
  using Lookup = Wrapper* (*)(const Raw*);
  Wrapper* wrapper = reinterpret_cast<Lookup>(address)(raw);
  if (wrapper == nullptr) {
    SetUnexpectedErrorLocked("cannot find the corresponding wrapper for the raw kvStruct");
    return nullptr;
  }

  PyGILState_STATE gil = EnsureGil();
  PyObject* found = nullptr;
  const py::detail::type_info* type = py::detail::get_type_info(typeid(Wrapper));
  if (type == nullptr) {
    if (!PyErr_Occurred()) {
      SetUnexpectedError("KvWrapper type isn't registered with pybind11");
    }
  } else if (py::handle object = py::detail::get_object_handle(wrapper, type)) {
    // A reference of our own, so the wrapper cannot be freed while the lock is dropped.
    found = object.inc_ref().ptr();
  } else if (!PyErr_Occurred()) {
    SetUnexpectedError("cannot find the Python instance of the KvWrapper");
  }
  PyGILState_Release(gil);
  return found;
}

}  // namespace

PyObject* FindModelWrapper(const kvModel* m) {
  return FindWrapper<KvWrapper<kvModel_>, kvModel, kModelLookupKey>(m);
}

PyObject* FindDataWrapper(const kvData* d) {
  return FindWrapper<KvWrapper<kvData_>, kvData, kDataLookupKey>(d);
}

bool HasDataWrapper(const kvData* d) {
  std::uintptr_t address = 0;
  // A lookup that cannot be had is FindDataWrapper's error to report.
  if (!LookupAddress<kDataLookupKey>::Get(&address) || address == 0) return true;
  using Lookup = KvWrapper<kvData_>* (*)(const kvData*);
  return reinterpret_cast<Lookup>(address)(d) != nullptr;
}

}  // namespace kinevo::python
