// Dear ImGui's current context (see imgui_config.h): a thread's own context for the length of a
// scope, and what the owner of a context does before destroying it.
#pragma once

struct ImGuiContext;

namespace kinevo {

// Makes `context` current on the calling thread alone until the scope ends, for the setting up or
// taking down of a context: other threads go on seeing the process's current context, and Dear
// ImGui's SetCurrentContext inside the scope (as CreateContext and DestroyContext call it) changes
// only the scope's. Scopes nest; the end of one puts back what the thread had before it.
class ScopedImGuiContext {
 public:
  explicit ScopedImGuiContext(ImGuiContext* context);
  ~ScopedImGuiContext();
  ScopedImGuiContext(const ScopedImGuiContext&) = delete;
  ScopedImGuiContext& operator=(const ScopedImGuiContext&) = delete;

 private:
  bool outer_scoped_;
  ImGuiContext* outer_context_;
};

// Dear ImGui counts each allocation and free through its allocator (IM_ALLOC, IM_FREE, the growth
// of its lists) in the current context, which is the process's: a thread that does not own that
// context may count into it while its owner destroys it, and write into freed memory. Such a
// thread allocates inside this scope, which leaves it no context: nothing is counted.
class UncountedImGuiAllocations {
 public:
  UncountedImGuiAllocations() : none_(nullptr) {}

 private:
  ScopedImGuiContext none_;
};

// The process's current context, and setting it, whatever scope the calling thread is in.
ImGuiContext* ProcessImGuiContext();
void SetProcessImGuiContext(ImGuiContext* context);

// Makes none the process's current context if it is `context`. Call it before `context` is
// destroyed: ImGui::DestroyContext inside a scope clears only the scope's.
void ForgetProcessImGuiContext(const ImGuiContext* context);

}  // namespace kinevo
