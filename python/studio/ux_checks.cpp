/*
 * Turns an unusable Dear ImGui state into an error before any native drawing starts.
 * RequireImGuiContext and DrawingInFrame raise through the Python C API, so they need the
 * interpreter lock; UseCurrentContext throws plain C++ exceptions and does not.
 */
#include "python/studio/ux_checks.h"

#include <imgui.h>
#include <pybind11/pybind11.h>

#include <stdexcept>

namespace kinevo::python::studio {
namespace {

using kinevo::studio::FrameThread;

constexpr const char* kOtherThreadFrame =
    "The Dear ImGui frame in progress belongs to another thread; call this from the thread that "
    "runs the frame.";

[[noreturn]] void Refuse(const char* text) {
  PyErr_SetString(PyExc_RuntimeError, text);
  throw pybind11::error_already_set();
}

}  // namespace

void RequireImGuiContext() {
  if (!ImGui::GetCurrentContext()) Refuse("No current Dear ImGui context.");
}

DrawingInFrame::DrawingInFrame() {
  switch (drawing_.where()) {
    // Refuse does not return, so no case falls through into the next.
    case FrameThread::NO_CONTEXT:
      Refuse("No current Dear ImGui context.");
    case FrameThread::NO_FRAME:
      Refuse("No Dear ImGui frame in progress.");
    case FrameThread::OTHER_THREAD:
      Refuse(kOtherThreadFrame);
    case FrameThread::THIS_THREAD:
      break;
  }
}

UseCurrentContext::UseCurrentContext() {
  if (use_.retired()) throw std::runtime_error("No current Dear ImGui context.");
  if (!use_.held()) throw std::runtime_error(kOtherThreadFrame);
}

}  // namespace kinevo::python::studio
