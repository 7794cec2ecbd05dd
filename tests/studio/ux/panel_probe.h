// Finding and dragging the items of a panel drawn in a headless frame: an item is found by moving
// the mouse over the panel until Dear ImGui reports it hovered.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::testing {

// The first position, scanning `area` row by row, at which item `id` is hovered.
inline std::optional<ImVec2> FindItem(HeadlessImGui& ui, const DrawFn& draw, ImGuiID id,
                                      const ImRect& area, float step_y = 4, float step_x = 12) {
  for (float y = area.Min.y + 1; y < area.Max.y; y += step_y) {
    auto pos =
        FindHover(ui, draw, id, ImVec2(area.Min.x + 1, y), ImVec2(area.Max.x - 1, y), step_x);
    if (pos) return pos;
  }
  return std::nullopt;
}

// Presses the left button at `from`, moves to `to` in `steps` frames and releases there.
inline void Drag(HeadlessImGui& ui, const DrawFn& draw, ImVec2 from, ImVec2 to, int steps = 8) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(from.x, from.y);
  RunFrame(ui, draw);
  io.AddMouseButtonEvent(0, true);
  RunFrame(ui, draw);
  for (int i = 1; i <= steps; ++i) {
    io.AddMousePosEvent(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
    RunFrame(ui, draw);
  }
  io.AddMouseButtonEvent(0, false);
  RunFrame(ui, draw);
}

// Presses the left button at `from`, moves by `dx` pixels in `steps` frames and releases.
inline void Drag(HeadlessImGui& ui, const DrawFn& draw, ImVec2 from, float dx, int steps = 5) {
  Drag(ui, draw, from, ImVec2(from.x + dx, from.y), steps);
}

}  // namespace kinevo::testing
