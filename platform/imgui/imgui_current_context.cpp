/*
 * Keeps one process-wide pointer beside a per-thread override, whose flag decides which of the two
 * Dear ImGui's set-current hook writes and CurrentImGuiContext reads. The release stores pair with
 * acquire loads, so a thread that sees a new pointer also sees what was written to the context
 * before it was set.
 */
#include "platform/imgui/imgui_current_context.h"

#include "platform/imgui/imgui_config.h"

namespace kinevo {

constinit std::atomic<ImGuiContext*> process_imgui_context{nullptr};
// Starts with the flag false, so a new thread follows the process's pointer until it opens a
// scope.
thread_local constinit ThreadImGuiContext thread_imgui_context{false, nullptr};

void SetCurrentImGuiContextHere(ImGuiContext* context) {
  ThreadImGuiContext& own = thread_imgui_context;
  if (own.scoped) {
    own.context = context;
  } else {
    process_imgui_context.store(context, std::memory_order_release);
  }
}

// The outer values are copied before the body overwrites them, which is what lets scopes nest. A
// null context still sets the flag, so the thread then sees no context rather than the process's.
ScopedImGuiContext::ScopedImGuiContext(ImGuiContext* context)
    : outer_scoped_(thread_imgui_context.scoped), outer_context_(thread_imgui_context.context) {
  thread_imgui_context = {true, context};
}

// Restores the flag along with the pointer, so scopes must end on the thread that opened them, in
// reverse order.
ScopedImGuiContext::~ScopedImGuiContext() {
  thread_imgui_context = {outer_scoped_, outer_context_};
}

ImGuiContext* ProcessImGuiContext() {
  return process_imgui_context.load(std::memory_order_acquire);
}

void SetProcessImGuiContext(ImGuiContext* context) {
  process_imgui_context.store(context, std::memory_order_release);
}

// Compares and clears in one atomic step: with a separate load and store, a different context set
// by another thread in between would be lost. The cast only matches the atomic's type, and nothing
// is written through the pointer.
void ForgetProcessImGuiContext(const ImGuiContext* context) {
  ImGuiContext* expected = const_cast<ImGuiContext*>(context);
  process_imgui_context.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

}  // namespace kinevo
