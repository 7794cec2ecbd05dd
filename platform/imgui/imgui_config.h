// Dear ImGui's build configuration (IMGUI_USER_CONFIG), seen by every target that includes
// imgui.h. The current context is the calling thread's own: threads that each drive their own
// context never swap contexts under each other, and a thread sees only what it made current.
#pragma once

struct ImGuiContext;

namespace kinevo {

// The calling thread's current Dear ImGui context; nothing ever needs it initialised at run time.
extern thread_local constinit ImGuiContext* thread_imgui_context;
// Dear ImGui's SetCurrentContext on the calling thread.
void SetThreadImGuiContext(ImGuiContext* context);

}  // namespace kinevo

#define GImGui ::kinevo::thread_imgui_context
#define IMGUI_SET_CURRENT_CONTEXT_FUNC ::kinevo::SetThreadImGuiContext
