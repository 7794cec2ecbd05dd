// The Dear ImGui and plot contexts that the Studio makes. Every one is recorded while it lives, so
// that a context address handed back from Python can be checked before it is made current.
#pragma once

#include <cstdint>

struct ImGuiContext;
struct ImPlotContext;

namespace kinevo::studio {

// A new Dear ImGui context without a settings file name (settings move only through the settings
// file functions). It becomes current when no context is.
ImGuiContext* CreateStudioImGuiContext();
// Destroys a context made above; the current context becomes none if it was this one.
void DestroyStudioImGuiContext(ImGuiContext* context);

ImPlotContext* CreateStudioPlotContext();
void DestroyStudioPlotContext(ImPlotContext* context);

// Whether `address` is a live context made above.
bool IsStudioImGuiContext(uintptr_t address);
bool IsStudioPlotContext(uintptr_t address);

// Makes the context at `address` current. Returns false, changing nothing, when it is not a live
// context made above (0 included).
bool SetCurrentImGuiContext(uintptr_t address);
bool SetCurrentPlotContext(uintptr_t address);

// Closes what the current frame left open since NewFrame (windows, child windows, tables, pushed
// styles and IDs, and the plot layer's open plot and style stacks) without asserting. Returns
// false, touching nothing, when no Dear ImGui context is current or it is not inside a frame.
bool UnwindImGuiFrame();

}  // namespace kinevo::studio
