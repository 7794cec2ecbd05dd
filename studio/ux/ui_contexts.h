// The Dear ImGui and plot contexts that the Studio makes. Every one is recorded while it lives, so
// that a context address handed back from Python can be checked before it is made current. Current
// contexts are per thread (platform/imgui/imgui_config.h): each thread makes current the contexts
// it draws into.
#pragma once

#include <cstdint>

struct ImGuiContext;
struct ImPlotContext;

namespace kinevo::studio {

// A new Dear ImGui context without a settings file name (settings move only through the settings
// file functions). It becomes current on the calling thread when no context is.
ImGuiContext* CreateStudioImGuiContext();
// Destroys a context made above; every thread on which it was current has none current.
void DestroyStudioImGuiContext(ImGuiContext* context);

ImPlotContext* CreateStudioPlotContext();
void DestroyStudioPlotContext(ImPlotContext* context);

// Whether `address` is a live context made above.
bool IsStudioImGuiContext(uintptr_t address);
bool IsStudioPlotContext(uintptr_t address);

// Makes the context at `address` current on the calling thread; 0 makes none current. Returns
// false, changing nothing, when `address` is neither 0 nor a live context made above.
bool SetCurrentImGuiContext(uintptr_t address);
bool SetCurrentPlotContext(uintptr_t address);

// Where the current Dear ImGui context's frame runs, as seen from the calling thread. A frame runs
// from NewFrame until EndFrame (or Render) ends it; the contexts made above record the thread that
// began it. A context made elsewhere counts as running its frame on the calling thread.
enum class FrameThread { NO_CONTEXT, NO_FRAME, THIS_THREAD, OTHER_THREAD };
FrameThread CurrentFrameThread();

// Holds the current Dear ImGui context for work outside its frames (style, settings): while held,
// a new frame of the context waits before it begins. Refused (held() false) while a frame of the
// context runs on another thread; held with no context current.
class ContextUse {
 public:
  ContextUse();
  ~ContextUse();
  ContextUse(const ContextUse&) = delete;
  ContextUse& operator=(const ContextUse&) = delete;
  bool held() const { return held_; }

 private:
  uintptr_t context_ = 0;
  bool held_ = false;
};

// Closes what the current frame left open since NewFrame (windows, child windows, tables, pushed
// styles and IDs, and the plot layer's open plot and style stacks) without asserting. Returns
// false, touching nothing, when no Dear ImGui context is current or it is not inside a frame.
bool UnwindImGuiFrame();

}  // namespace kinevo::studio
