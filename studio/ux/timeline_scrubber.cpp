/*
 * Draws one row for scrubbing through recorded history and turns mouse drags on it into a history
 * index. Each call measures the labels, fits the spine between them, reads the mouse and only then
 * draws, so a drag shows in the same frame. Indices run from 1 - history_size for the oldest state
 * to 0 for the newest. The drag and the label widths are kept in TimelineState between frames, and
 * a drag that changes the index also pauses the StepControl, if one is given.
 */
#include "studio/ux/timeline_scrubber.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kinevo::studio {
namespace {

// Half the knob's width in pixels. It also insets the knob's travel at both ends, so that the knob
// stays within the spine.
constexpr float kKnobHalf = 6.0f;
constexpr float kKnobHalfHeight = 13.5f;
constexpr float kSnapPixels = 8.0f;
constexpr float kFontScale = 0.9f;

// Shows about three digits: 1.5 gives 1.50, 12.5 gives 12.5 and 250 gives 250. The format is
// chosen before rounding, so 9.999 comes out as 10.00.
std::string Scaled(double v, const char* unit) {
  char buf[64];
  const char* fmt = v >= 100 ? "%.0f%s" : v >= 10 ? "%.1f%s" : "%.2f%s";
  std::snprintf(buf, sizeof(buf), fmt, v, unit);
  return buf;
}

std::string StepText(int64_t step) {
  return "(" + std::to_string(step) + ")";
}

// A time of 1.0 at a timestep of 0.002 is step 500. The clamp keeps the cast inside int64_t, since
// converting an out-of-range double is undefined; a quotient that is not finite gives 0.
int64_t StepOf(double time, double timestep, bool have_model) {
  if (!have_model || !(timestep > 0)) return 0;
  const double s = std::round(time / timestep);
  if (!std::isfinite(s)) return 0;
  return static_cast<int64_t>(std::clamp(s, -9.0e18, 9.0e18));
}

// Draw list calls do not apply the style's global alpha, so it is multiplied in here.
ImU32 Color(ImGuiCol idx) {
  ImVec4 c = ImGui::GetStyle().Colors[idx];
  c.w *= ImGui::GetStyle().Alpha;
  return ImGui::ColorConvertFloat4ToU32(c);
}

}  // namespace

std::string FormatDuration(double seconds) {
  // A NaN also becomes 0 here, because max keeps its first argument when the comparison is false.
  const double s = std::max(0.0, seconds);
  if (!(s > 0)) return "0.00s";
  if (s < 0.001) return Scaled(s * 1e6, "\xc2\xb5s");
  if (s < 1) return Scaled(s * 1e3, "ms");
  return Scaled(s, "s");
}

// With spine_x 0, spine_w 212 and 101 states, the travel w is 200 and the snap share a is 0.04. An
// x of 106 gives t = 0.5 and u = 50, so the index is -100 + 50 = -50.
int32_t ScrubIndexAt(float x, float spine_x, float spine_w, int32_t history_size) {
  const int32_t oldest = 1 - history_size;
  const float w = std::max(spine_w - 2 * kKnobHalf, 1.0f);
  const float t = std::clamp((x - spine_x - kKnobHalf) / w, 0.0f, 1.0f);
  // The snap zone as a share of the travel, held between 2% and 5%: a travel of 1000 pixels gets
  // 20 pixels at each end, not 8.
  const float a = std::clamp(kSnapPixels / w, 0.02f, 0.05f);
  if (t <= a || x <= spine_x + 2 * kKnobHalf) return oldest;
  if (t >= 1 - a || x >= spine_x + spine_w - 2 * kKnobHalf) return 0;
  const double u = (t - a) / (1 - 2 * a) * (history_size - 1);
  return oldest + static_cast<int32_t>(std::round(u));
}

void timeline_scrubber_gui(const kvModel* m, const kvData* d, StepControl* step_control,
                           TimelineState* timeline) {
  if (timeline == nullptr) return;
  TimelineState& tl = *timeline;
  const ImGuiStyle& style = ImGui::GetStyle();
  const double dt = m != nullptr ? m->opt.timestep : 0.002;
  const bool have_model = m != nullptr;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float sp = style.ItemSpacing.x;

  ImGui::SetWindowFontScale(kFontScale);
  const float f = ImGui::GetFontSize();
  double current = d != nullptr ? d->time : tl.sim_head_time + tl.history_index * dt;
  current = std::max(0.0, current);
  std::string cur_time = FormatDuration(current);
  std::string cur_step = StepText(StepOf(current, dt, have_model));
  const std::string head_time = FormatDuration(tl.sim_head_time);
  const std::string head_step = StepText(StepOf(tl.sim_head_time, dt, have_model));
  const float min_w =
      std::max(ImGui::CalcTextSize("88.8 \xc2\xb5s").x, ImGui::CalcTextSize("88.8 ms").x);
  // The widths only grow, so the spine does not shift back and forth as the digits change.
  tl.left_label_width =
      std::max({tl.left_label_width, min_w, ImGui::CalcTextSize(cur_time.c_str()).x,
                ImGui::CalcTextSize(cur_step.c_str()).x});
  tl.right_label_width =
      std::max({tl.right_label_width, min_w, ImGui::CalcTextSize(head_time.c_str()).x,
                ImGui::CalcTextSize(head_step.c_str()).x});

  const float row_h = std::max(2 * f + 1, 27.0f);
  const float yc = origin.y + row_h / 2;
  const float spine_x = origin.x + tl.left_label_width + sp;
  const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  const float spine_w =
      std::max(right_edge - origin.x - tl.left_label_width - tl.right_label_width - 2 * sp, 10.0f);
  ImGui::SetCursorScreenPos(ImVec2(spine_x, origin.y));
  ImGui::InvisibleButton("##Scrubber", ImVec2(spine_w, row_h));
  const bool active = ImGui::IsItemActive();
  const bool hovered = ImGui::IsItemHovered();
  const bool released = ImGui::IsItemDeactivated();
  // Reads history_index anew on each call, so the call after the drag gives the moved position.
  // With fewer than two states the knob rests at the right end, which also avoids dividing by
  // zero.
  auto knob_x = [&] {
    const float p = tl.history_size < 2
                        ? 1.0f
                        : static_cast<float>(tl.history_index - (1 - tl.history_size)) /
                              static_cast<float>(tl.history_size - 1);
    return spine_x + kKnobHalf + p * (spine_w - 2 * kKnobHalf);
  };

  // The release frame still moves the knob: the input queue hands it the moves made before the
  // button came up, and the item is no longer active by then.
  const bool drag = tl.history_size >= 2 &&
                    (active || released || (hovered && ImGui::IsMouseDown(ImGuiMouseButton_Left)));
  if (drag) {
    const float mx = ImGui::GetIO().MousePos.x;
    if (!tl.dragging) {
      tl.dragging = true;
      tl.drag_offset = mx - knob_x();
      // A press within 12 pixels of the knob's centre keeps its distance while dragging; one
      // further away brings the knob to the pointer.
      if (std::fabs(tl.drag_offset) > 2 * kKnobHalf) tl.drag_offset = 0;
    }
    const int32_t index = ScrubIndexAt(mx - tl.drag_offset, spine_x, spine_w, tl.history_size);
    if (index != tl.history_index) {
      SetHistoryIndex(tl, index);
      if (step_control != nullptr) {
        step_control->SetPauseState(StepControl::PauseState::NORMAL_PAUSED);
      }
      // The time in d was read before the index changed, so the labels are worked out again from
      // the newest time: 10 s at index -50 and a timestep of 0.002 gives 9.9 s.
      current = std::max(0.0, tl.sim_head_time + tl.history_index * dt);
      cur_time = FormatDuration(current);
      cur_step = StepText(StepOf(current, dt, have_model));
      tl.left_label_width = std::max({tl.left_label_width, ImGui::CalcTextSize(cur_time.c_str()).x,
                                      ImGui::CalcTextSize(cur_step.c_str()).x});
    }
  } else {
    tl.dragging = false;
  }

  // Labels.
  const float line1 = yc - (2 * f + 1) / 2;
  const float line2 = line1 + f + 1;
  auto label = [&](const std::string& text, float x, float y, const char* tip, bool right) {
    const float w = ImGui::CalcTextSize(text.c_str()).x;
    ImGui::SetCursorScreenPos(ImVec2(right ? x + tl.left_label_width - w : x, y));
    ImGui::TextUnformatted(text.c_str());
    ImGui::SetItemTooltip("%s", tip);
  };
  label(cur_time, origin.x, line1, "Current simulation time", true);
  label(cur_step, origin.x, line2, "Current simulation step", true);
  label(head_time, spine_x + spine_w + sp, line1, "Latest recorded time", false);
  label(head_step, spine_x + spine_w + sp, line2, "Latest recorded step", false);
  ImGui::SetWindowFontScale(1.0f);

  // Spine and knob.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImU32 spine_col;
  if (active) {
    spine_col = Color(ImGuiCol_FrameBgActive);
  } else if (hovered) {
    spine_col = Color(ImGuiCol_FrameBgHovered);
  } else {
    // The light and dark themes make ScrollbarBg transparent, which would hide the spine, so
    // FrameBg stands in.
    spine_col = style.Colors[ImGuiCol_ScrollbarBg].w > 0.01f ? Color(ImGuiCol_ScrollbarBg)
                                                             : Color(ImGuiCol_FrameBg);
  }
  draw->AddRectFilled(ImVec2(spine_x, yc - 1.5f), ImVec2(spine_x + spine_w, yc + 1.5f), spine_col,
                      1.5f);
  const float h = knob_x();
  const ImVec2 k0(h - kKnobHalf, yc - kKnobHalfHeight), k1(h + kKnobHalf, yc + kKnobHalfHeight);
  draw->AddRectFilled(k0, k1, Color(active ? ImGuiCol_SliderGrabActive : ImGuiCol_SliderGrab),
                      style.GrabRounding);
  draw->AddRect(k0, k1, Color(ImGuiCol_Border), style.GrabRounding, 0, 1.0f);

  // The whole row as one item below which the layout continues.
  ImGui::SetCursorScreenPos(origin);
  // Labels and button moved the cursor about; this one item from the row's origin sets where the
  // next widget goes.
  ImGui::Dummy(ImVec2(std::max(right_edge - origin.x, 1.0f), row_h));
}

}  // namespace kinevo::studio
