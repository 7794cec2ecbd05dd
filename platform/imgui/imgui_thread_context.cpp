/*
 * Sets the calling thread's pointer through a registry that records the slot of each thread that
 * has set one, so that a single call can clear a context from all of them.
 */
#include "platform/imgui/imgui_thread_context.h"

#include "platform/imgui/imgui_config.h"
#include "platform/imgui/thread_context_registry.h"

namespace kinevo {
namespace {

ThreadContextRegistry<ImGuiContext>& ImGuiSlots() {
  // Allocated once and never deleted, because a thread's enrolment locks the registry when that
  // thread ends, which can be after static objects are destroyed.
  static auto* registry = new ThreadContextRegistry<ImGuiContext>;  // used until exit
  return *registry;
}

}  // namespace

thread_local constinit ImGuiContext* thread_imgui_context = nullptr;

void SetThreadImGuiContext(ImGuiContext* context) {
  ImGuiSlots().Set(thread_imgui_context, context);
}

void ForgetImGuiContextOnEveryThread(const ImGuiContext* context) {
  // Null is skipped because it could only match slots that are already null.
  if (context) ImGuiSlots().Forget(context);
}

}  // namespace kinevo
