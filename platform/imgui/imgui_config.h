// Dear ImGui's build configuration (IMGUI_USER_CONFIG), seen by every target that includes
// imgui.h. The current context is one pointer for the whole process: setting it on any thread
// sets it for every thread. Only a thread that sets up or takes down a context of its own works
// on that context alone for a while (ScopedImGuiContext, platform/imgui/imgui_current_context.h),
// without touching the pointer other threads read.
#pragma once

#include <atomic>

struct ImGuiContext;

namespace kinevo {

// The process's current Dear ImGui context.
extern constinit std::atomic<ImGuiContext*> process_imgui_context;

// What the calling thread works on in place of the process's context while `scoped` is true.
struct ThreadImGuiContext {
  bool scoped;
  ImGuiContext* context;
};
extern thread_local constinit ThreadImGuiContext thread_imgui_context;

inline ImGuiContext* CurrentImGuiContext() {
  const ThreadImGuiContext& own = thread_imgui_context;
  return own.scoped ? own.context : process_imgui_context.load(std::memory_order_acquire);
}

// Dear ImGui's SetCurrentContext: the process's context, or the thread's own inside a scope.
void SetCurrentImGuiContextHere(ImGuiContext* context);

}  // namespace kinevo

#define GImGui (::kinevo::CurrentImGuiContext())
#define IMGUI_SET_CURRENT_CONTEXT_FUNC ::kinevo::SetCurrentImGuiContextHere
