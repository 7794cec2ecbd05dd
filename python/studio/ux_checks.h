// Checks shared by the ux functions that draw: Dear ImGui calls without a current context, outside
// a frame, or beside a frame that another thread runs would crash the interpreter, so they are
// refused with a Python error first.
#pragma once

#include "studio/ux/ui_contexts.h"

namespace kinevo::python::studio {

// Throws RuntimeError "No current Dear ImGui context." when none is current.
void RequireImGuiContext();
// A drawing call into the current frame, for the length of the scope: every drawing function
// makes one first. Throws RuntimeError "No Dear ImGui frame in progress." unless a context is
// current and inside a frame (between NewFrame and EndFrame or Render), and RuntimeError
// (kOtherThreadFrame) when that frame runs on another thread. While it lives, the frame is not
// ended or started again under the drawing (kinevo::studio::FrameDrawing).
class DrawingInFrame {
 public:
  DrawingInFrame();

 private:
  kinevo::studio::FrameDrawing drawing_;
};

// Holds the current context for work outside its frames (kinevo::studio::ContextUse); throws
// std::runtime_error (RuntimeError in Python) while a frame of it runs on another thread, and
// "No current Dear ImGui context." once its owner has been dropped. Needs
// no interpreter lock: make it inside the lock's release, so that it ends before the lock is
// taken back.
class UseCurrentContext {
 public:
  UseCurrentContext();

 private:
  kinevo::studio::ContextUse use_;
};

}  // namespace kinevo::python::studio
