// The Dear ImGui stacks a widget must leave as it found them, captured inside a window.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <ostream>

namespace kinevo::testing {

// Reduces seven Dear ImGui stacks to their depths, so that a snapshot from before a widget can be
// compared with one from after it and printed when they differ. Equal depths do not prove that the
// entries are the same.
struct StackSizes {
  int id = 0, style_var = 0, colour = 0, item_flags = 0, tree = 0, clip = 0, disabled = 0;

  static StackSizes Capture() {
    // Needs a current context with a frame under way, since its current window is read here.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* w = g.CurrentWindow;
    // Fills the members in declaration order, so both lists must change together.
    return {w->IDStack.Size,       g.StyleVarStack.Size, g.ColorStack.Size,
            g.ItemFlagsStack.Size, w->DC.TreeDepth,      w->DrawList->_ClipRectStack.Size,
            g.DisabledStackSize};
  }
  bool operator==(const StackSizes& o) const {
    return id == o.id && style_var == o.style_var && colour == o.colour &&
           item_flags == o.item_flags && tree == o.tree && clip == o.clip && disabled == o.disabled;
  }
};

inline std::ostream& operator<<(std::ostream& os, const StackSizes& s) {
  return os << "{id " << s.id << ", style vars " << s.style_var << ", colours " << s.colour
            << ", item flags " << s.item_flags << ", tree " << s.tree << ", clip " << s.clip
            << ", disabled " << s.disabled << "}";
}

}  // namespace kinevo::testing
