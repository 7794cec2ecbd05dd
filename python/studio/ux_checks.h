// Checks shared by the ux functions that draw: Dear ImGui calls without a current context, or
// outside a frame, would crash the interpreter, so they are refused with a Python error first.
#pragma once

namespace kinevo::python::studio {

// Throws RuntimeError "No current Dear ImGui context." when none is current.
void RequireImGuiContext();
// Throws RuntimeError "No Dear ImGui frame in progress." unless a context is current and inside
// a frame (between NewFrame and EndFrame or Render).
void RequireImGuiFrame();

}  // namespace kinevo::python::studio
