/*
 * Derives widths and column counts from the current Dear ImGui window and style, or from plain
 * numbers passed in. The variants that read the window need a current one, so they must be called
 * while a panel is being built.
 */
#include "studio/ux/panel_layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace kinevo::studio {
namespace {

constexpr int kGroupColumnsMax = 6;

// floor(numerator / min_width) within [1, max_columns], computed without overflowing the int.
int Columns(float numerator, float min_width, int max_columns) {
  if (!(min_width > 0)) return std::isnan(min_width) ? 1 : max_columns;
  // The bounds are tested on the double, before the cast: 250 / 80 gives 3, and a huge quotient
  // gives max_columns. A NaN fails the test below and gives 1.
  const double n = std::floor(static_cast<double>(numerator) / min_width);
  if (!(n >= 1)) return 1;
  return n >= max_columns ? max_columns : static_cast<int>(n);
}

}  // namespace

float PanelWidth() {
  float width = ImGui::GetContentRegionAvail().x;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // A nested child sits inside the top window, whose scroll bar is the one that would take room.
  while ((window->Flags & ImGuiWindowFlags_ChildWindow) && window->ParentWindow) {
    window = window->ParentWindow;
  }
  if (!(window->Flags & ImGuiWindowFlags_NoScrollbar) && !window->ScrollbarY) {
    width -= ImGui::GetStyle().ScrollbarSize;
  }
  return width;
}

int ToggleColumnCount(float width, float font_size, float frame_pad_x, float min_width,
                      int max_columns) {
  return Columns(width - (font_size + 2 * frame_pad_x), min_width, std::max(1, max_columns));
}

int ToggleColumnCount(float min_width, int max_columns) {
  return ToggleColumnCount(PanelWidth(), ImGui::GetFontSize(), ImGui::GetStyle().FramePadding.x,
                           min_width, max_columns);
}

int GroupColumnCount(float width, float min_width) {
  const int n = Columns(width, min_width, kGroupColumnsMax);
  return (n == 4 || n == 5) ? 3 : n;
}

ImVec2 TableCellSize(int columns) {
  // The height of 0 leaves the button its default height.
  return ImVec2(PanelWidth() / std::max(1, columns) - 2 * ImGui::GetStyle().FramePadding.x, 0);
}

}  // namespace kinevo::studio
