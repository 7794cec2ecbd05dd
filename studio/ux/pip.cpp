/*
 * Draws a list of small image views and applies the user's edits to that list. pip_gui first makes
 * the list and its indices valid, then draws each view, and changes the list's length only after
 * the loop, so references and indices stay good while drawing.
 */
#include "studio/ux/pip.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace kinevo::studio {
namespace {

constexpr float kRemoveButtonRoom = 30.0f;
constexpr const char* kTrashIcon = "\xef\x87\xb8";  // U+F1F8

}  // namespace

// A width of 320 with ratio 1.6 gives a height of 200. A ratio as tiny as 1e-40 overflows the
// division to infinity and falls through to the square, as does NaN, which fails the first test.
PipImageSize PipPictureSize(float width, float aspect_ratio) {
  if (aspect_ratio > 0) {
    const float h = width / aspect_ratio;
    if (std::isfinite(h)) return {width, h};
  }
  return {width, width};
}

void pip_gui(const std::vector<PipSource>& sources, std::vector<PipState>* pips) {
  if (sources.empty()) return;
  if (pips->empty()) pips->push_back(PipState{});
  const int last_source = static_cast<int>(std::min<size_t>(sources.size(), INT32_MAX)) - 1;
  std::vector<size_t> removed;
  for (size_t i = 0; i < pips->size(); ++i) {
    PipState& pip = (*pips)[i];
    // The source list may have shrunk since the last call; with 3 sources an index of 5 becomes 2.
    pip.camera = std::clamp(pip.camera, 0, last_source);
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::PushID(&pip);
    ImGui::SetNextItemWidth(w - kRemoveButtonRoom);
    const PipSource& chosen = sources[static_cast<size_t>(pip.camera)];
    if (ImGui::BeginCombo("##PipCamera", chosen.name.c_str(), 0)) {
      for (int s = 0; s <= last_source; ++s) {
        ImGui::PushID(s);
        if (ImGui::Selectable(sources[static_cast<size_t>(s)].name.c_str(), s == pip.camera)) {
          pip.camera = s;
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button(kTrashIcon)) removed.push_back(i);
    // Looked up again after the combo, so a new choice shows its picture in the same draw.
    const PipSource& shown = sources[static_cast<size_t>(pip.camera)];
    pip.texture = shown.texture;
    if (pip.texture != 0 && w > 0) {
      const PipImageSize size = PipPictureSize(w, shown.aspect_ratio);
      ImGui::ImageWithBg(ImTextureRef(static_cast<ImTextureID>(pip.texture)),
                         ImVec2(size.w, size.h), ImVec2(0, 0), ImVec2(1, 1), ImVec4(0, 0, 0, 0),
                         ImVec4(1, 1, 1, 1));
    }
    ImGui::PopID();
    ImGui::Separator();
  }
  // Erasing from the back keeps the remaining indices right: for 1 and 3, removing 1 first would
  // shift 3 to 2.
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    pips->erase(pips->begin() + static_cast<std::ptrdiff_t>(*it));
  }
  if (ImGui::Button("+")) pips->push_back(PipState{});
}

}  // namespace kinevo::studio
