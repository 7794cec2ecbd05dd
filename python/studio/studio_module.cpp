// kinevo._studio: the Studio's extension module. Executing it creates seven submodules in a fixed
// order and hands each to its initialiser; the module itself has no functions, classes or
// docstring.
//
// The module is filled once per interpreter (pybind11's module cache). A failed import can be
// retried: submodules whose initialiser completed are remembered per interpreter and reused, so
// that their classes are not registered a second time, while the failed one is created afresh.
#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include <kinevo/python/unbuilt_objects.h>
#include <pybind11/pybind11.h>

#include "python/studio/fork_wait_hook.h"
#include "python/studio/python_version.h"
#include "python/studio/submodules.h"

namespace py = pybind11;

namespace kinevo::python {

void ImportStructs() {
  py::module_::import("kinevo._structs");
}

namespace {

// Key in the interpreter's state dictionary: a dict from a submodule's full name to the submodule
// whose initialiser completed.
constexpr const char* kFilledSubmodulesKey = "__kinevo_studio_filled_submodules";
constexpr const char* kCompiledPythonVersion =
    PYBIND11_TOSTRING(PY_MAJOR_VERSION) "." PYBIND11_TOSTRING(PY_MINOR_VERSION);

struct Submodule {
  const char* name;
  void (*init)(py::module_&);
};

// Execution order; each submodule is created only after the previous initialiser returned.
constexpr Submodule kSubmodules[] = {
    {"_render_filament", &InitRenderFilamentSubmodule},
    {"native_viewer_cc", &InitNativeViewerSubmodule},
    {"sim", &InitSimSubmodule},
    {"ux", &InitUxSubmodule},
    {"window", &InitWindowSubmodule},
    {"headless_ui", &InitHeadlessUiSubmodule},
    {"state_payload", &InitStatePayloadSubmodule},
};

// The demangled name of the exception being handled.
std::string CurrentExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "an unnamed type";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : type->name();
}

// Exceptions that derive from std::exception are the binding library's to translate (with their
// what() text, or as the Python error they carry). Anything else comes from a library with
// exception types of its own (Filament's panics, which log their reason first): it becomes a
// RuntimeError that names its type. Translators are kept per extension module, so this one covers
// every submodule. The sanitizer's null check is off in this function alone (kept apart from its
// callers: GCC decides the check by the function the code is inlined into): the handler of the
// forced unwind binds its reference to the null object libstdc++ hands out for it (never read).
#if defined(__clang__)
__attribute__((noinline, no_sanitize("null")))
#else
__attribute__((noipa, no_sanitize("null")))
#endif
void TranslateForeignException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (abi::__forced_unwind&) {
    throw;  // a thread being cancelled must go on unwinding
  } catch (const std::exception&) {
    throw;
  } catch (...) {
    const std::string text = "Native code failed with an exception of type " +
                             CurrentExceptionTypeName() + "; its report was logged.";
    PyErr_SetString(PyExc_RuntimeError, text.c_str());
  }
}

void RegisterForeignExceptionTranslator() {
  py::register_local_exception_translator(&TranslateForeignException);
}

// The module's own list of fork handlers (platform/process/fork_handlers.h); its libraries
// register theirs.
void RegisterStudioModuleForkHandlers() {
  RegisterForkHandlers(WindowsTurnForkHandlers());
}

[[gnu::init_priority(kStudioModuleForkHandlers)]] const ForkHandlerList studio_module_fork_handlers(
    &RegisterStudioModuleForkHandlers);

py::dict FilledSubmodules() {
  py::dict state = py::detail::get_python_state_dict();
  if (!state.contains(kFilledSubmodulesKey)) state[kFilledSubmodulesKey] = py::dict();
  return state[kFilledSubmodulesKey];
}

void FillStudioModule(py::module_& m) {
  py::dict filled = FilledSubmodules();
  py::dict loaded = py::module_::import("sys").attr("modules");
  const std::string parent = py::str(m.attr("__name__"));
  for (const Submodule& entry : kSubmodules) {
    const py::str full_name(parent + "." + entry.name);
    if (filled.contains(full_name)) {
      // Completed by an earlier, failed import of this module: enter it again as it was.
      py::object sub = filled[full_name];
      loaded[full_name] = sub;
      m.attr(entry.name) = sub;
      continue;
    }
    // A submodule left behind by a failed initialiser may hold part of its contents; start over.
    if (loaded.contains(full_name)) PyDict_DelItem(loaded.ptr(), full_name.ptr());
    py::module_ sub = m.def_submodule(entry.name);
    entry.init(sub);
    // No method of an object made by __new__ alone runs, and __init__ builds an object once.
    RefuseUnbuiltObjects(sub);
    filled[full_name] = sub;
  }
  // The engine's structs are arguments of most calls: one made by __new__ alone is refused too.
  RefuseUnbuiltObjects(py::module_::import("kinevo._structs"));
}

int ExecStudio(PyObject* pm) {
  try {
    py::detail::ensure_internals();
    auto m = py::reinterpret_borrow<py::module_>(pm);
    if (!py::detail::get_cached_module(m.attr("__spec__").attr("name"))) {
      static const bool translating = (RegisterForeignExceptionTranslator(), true);
      (void)translating;
      FillStudioModule(m);
      // Once the module is complete, so that a failed import retried registers it once.
      RegisterForkWaitHook();
      py::detail::cache_completed_module(m);
    }
    return 0;
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
  return -1;
}

}  // namespace
}  // namespace kinevo::python

extern "C" PYBIND11_EXPORT PyObject* PyInit__studio() {
  if (!kinevo::python::PythonVersionMatches(kinevo::python::kCompiledPythonVersion,
                                            Py_GetVersion())) {
    PyErr_Format(PyExc_ImportError,
                 "Python version mismatch: module was compiled for Python %s, but the interpreter "
                 "version is incompatible: %s.",
                 kinevo::python::kCompiledPythonVersion, Py_GetVersion());
    return nullptr;
  }
  try {
    py::detail::ensure_internals();
    static py::detail::slots_array slots = py::detail::init_slots(&kinevo::python::ExecStudio);
    static PyModuleDef def{PyModuleDef_HEAD_INIT, "_studio", nullptr, 0,      nullptr,
                           slots.data(),          nullptr,   nullptr, nullptr};
    return PyModuleDef_Init(&def);
  }
  PYBIND11_CATCH_INIT_EXCEPTIONS
  return nullptr;
}
