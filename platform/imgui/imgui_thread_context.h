// Dear ImGui's current context, one per thread (see imgui_config.h): what the owner of a context
// does before destroying it.
#pragma once

struct ImGuiContext;

namespace kinevo {

// Makes none current in place of `context` on every thread, not only the calling one (which is
// all that ImGui::DestroyContext sees to). Call it before the context is destroyed, when no thread
// uses it any more.
void ForgetImGuiContextOnEveryThread(const ImGuiContext* context);

}  // namespace kinevo
