/*
 * Draws one text label per call. The position is worked out first, and a label out of range
 * returns before any window or style is opened, so each Begin has its End. Calls within one frame
 * add to the same window, since they all use its name.
 */
#include "studio/ux/label_overlay.h"

#include <imgui_internal.h>

#include <cmath>

namespace kinevo::studio {
namespace {

constexpr ImGuiWindowFlags kLabelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMouseInputs |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

// Both comparisons fail for a NaN, so it counts as outside.
bool InClipRange(float v) {
  return v >= -1.0f && v <= 1.0f;
}

}  // namespace

std::optional<ImVec2> LabelTextPosition(float text_width, float x, float y, float z,
                                        ImVec2 display) {
  if (!InClipRange(x) || !InClipRange(y) || !InClipRange(z)) return std::nullopt;
  // Device y points up and display y down, hence the flip. A text 30.4 wide at (0, 0.5) on an 800
  // by 600 display starts at (400 - 15.5, 0.25 * 600) = (384.5, 150).
  const float half = std::ceil(text_width) / 2;
  return ImVec2((x + 1) / 2 * display.x - half, (1 - (y + 1) / 2) * display.y);
}

void DrawLabelOverlay(const char* text, float x, float y, float z) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->WithinFrameScope) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float width = text ? ImGui::CalcTextSize(text, nullptr, false, -1.0f).x : 0.0f;
  const std::optional<ImVec2> p = LabelTextPosition(width, x, y, z, display);
  if (!p) return;
  // The overlay covers the display exactly: placed by Dear ImGui, its child would start at the
  // window's default position and cut the labels near the display's edges.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->Pos, ImGuiCond_Always);
  ImGui::SetNextWindowSize(display, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("labels", nullptr, kLabelFlags);
  // Begin has already taken the padding and border, so the two pushed values can go before the
  // child opens.
  ImGui::PopStyleVar(2);
  ImGui::BeginChild("labels", display, 0, kLabelFlags);
  if (text && text[0] != '\0') {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec4 clip = list->_ClipRectStack.back();
    const ImVec2 shadow(p->x + kLabelShadowOffset, p->y + kLabelShadowOffset);
    // The shadow goes in first, so that the white text lies over it.
    list->AddText(list->_Data->Font, list->_Data->FontSize, shadow, IM_COL32(0, 0, 0, 255), text,
                  nullptr, 0.0f, &clip);
    list->AddText(list->_Data->Font, list->_Data->FontSize, *p, IM_COL32(255, 255, 255, 255), text,
                  nullptr, 0.0f, &clip);
  }
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace kinevo::studio
