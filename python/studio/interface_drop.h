// Dropping an interface (a Window or a HeadlessUi) while another thread may still be inside a call
// that uses its Dear ImGui context: for the holders' deleters.
#pragma once

#include <Python.h>

#include <functional>

#include <kinevo/python/interpreter_lock.h>

#include "studio/ux/ui_contexts.h"

namespace kinevo::python {

// Tears an interface down (`teardown` deletes it) once no call uses its Dear ImGui context
// `imgui`: at once when none does, else as the last such call leaves, on that call's thread
// (kinevo::studio::RetireStudioImGuiContext). The teardown runs without the interpreter lock. For
// a holder's deleter: needs the lock, raises nothing.
template <typename Teardown>
void DropInterface(ImGuiContext* imgui, Teardown teardown) noexcept {
  bool now = true;
  try {
    std::function<void()> later = [teardown]() mutable {
      // A thread that the exiting interpreter ends leaves the interface to the process's end.
      if (EndedByInterpreter()) return;
      if (PyGILState_Check()) {
        WithoutGilInDestructor(teardown);
      } else {
        teardown();
      }
    };
    now = kinevo::studio::RetireStudioImGuiContext(imgui, std::move(later));
  } catch (...) {
    now = true;  // no memory to hand the teardown over: it runs here, as it always did
  }
  if (now) WithoutGilInDestructor(teardown);
}

}  // namespace kinevo::python
