/*
 * Provides the input widgets that panels are built from: toggles, section headers, stepped number
 * fields and sliders with a reset button. The widgets edit the caller's value in place during the
 * call and need a current Dear ImGui window. The stepped fields move along a series of preferred
 * numbers per decade, and the same stepping serves integers by repeating it until the rounded
 * value changes. The only state kept here is a cached combo width.
 */
#include "studio/ux/panel_widgets.h"

#include <imgui_internal.h>
#include <kinevo/kinevo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "studio/ux/icon_glyphs.h"

namespace kinevo::studio {
namespace {

// Preferred numbers of one decade, without the 10 that closes it.
constexpr std::array<double, 10> kSeries = {1, 1.3, 1.6, 2, 2.5, 3.2, 4, 5, 6.3, 8};
// These two factors move the ratio slightly past a series entry, so that a value already on the
// series goes to its neighbour although the division is inexact.
constexpr double kDownFudge = 0.999999;
constexpr double kUpFudge = 1.000001;
// Keeps an exact power of ten in its own decade when its logarithm comes out slightly too low.
constexpr double kDecadeFudge = 1e-9;
constexpr int kMaxIntSteps = 4;
constexpr float kComboMargin = 16.0f;
constexpr const char* kDefaultFormat = "%.3f";
constexpr size_t kSliderIdBytes = 103;

float combo_width = 0.0f;

// The maximum is applied last, so it wins if the limits cross.
double Clamp(double v, const DoubleFieldLimits& limits) {
  if (limits.minimum) v = std::max(v, *limits.minimum);
  if (limits.maximum) v = std::min(v, *limits.maximum);
  return v;
}

template <typename Flag>
bool ToggleButtonImpl(const char* label, Flag& flag, const ImVec2& size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImVec4 colour = style.Colors[flag ? ImGuiCol_TabSelected : ImGuiCol_WindowBg];
  ImGui::PushStyleColor(ImGuiCol_Button,
                        ImGui::ColorConvertU32ToFloat4(ImGui::ColorConvertFloat4ToU32(colour)));
  ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0, 0.5f));
  // The flag is read before the press flips it, so the new icon and colour appear at the next
  // draw. The icon is part of the text that makes the button's ID.
  std::string text = std::string(" ") + (flag ? kIconOn : kIconOff) + "  " + label;
  bool pressed = ImGui::Button(text.c_str(), size);
  if (pressed) flag = !flag;
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  return pressed;
}

}  // namespace

// Down from 2 the ratio is 1.999998 and the largest smaller entry gives 1.6; up, 2.000002 gives
// 2.5. With a threshold of 0.01, a step down from 0.01 would reach 0.008 and so gives 0, and a
// step up from 0 gives 0.01. Without a threshold, zero and negative values stay as they are, which
// also keeps the logarithm defined.
double StepPreferred(double value, int direction, double zero_threshold) {
  double t = zero_threshold, u = value;
  if (direction < 0) {
    if (t > 0 && u < t) return 0;
    if (u <= 0) return u;
    double d = std::pow(10.0, std::floor(std::log10(u) + kDecadeFudge));
    double r = u / d * kDownFudge;
    // Used when no entry is smaller: 1 steps down to 0.8, the top entry of the decade below.
    double step = 0.8;
    for (auto it = kSeries.rbegin(); it != kSeries.rend(); ++it) {
      if (*it < r) {
        step = *it;
        break;
      }
    }
    u = d * step;
    if (t > 0 && u < t) u = 0;
    return u;
  }
  if (t > 0 && u < t) return t;
  if (u <= 0) return u;
  double d = std::pow(10.0, std::floor(std::log10(u) + kDecadeFudge));
  double r = u / d * kUpFudge;
  double step = 10;
  for (double s : kSeries) {
    if (r < s) {
      step = s;
      break;
    }
  }
  return d * step;
}

// Dear ImGui handles the node with its own text made transparent, then the arrow and label are
// drawn over it in the normal colour. The cursor position is saved first because the node moves
// it. Unless the flags hold NoTreePushOnOpen, an open result obliges the caller to call TreePop.
bool SectionHeader(const char* label, ImGuiTreeNodeFlags flags, float arrow_scale) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  ImGuiID id = window->GetID(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  bool framed = (flags & ImGuiTreeNodeFlags_Framed) != 0;
  float k = framed ? 3.0f : 2.0f;
  ImVec2 origin = window->DC.CursorPos;
  float pad = k * style.FontScaleDpi;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, pad));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
  ImGuiTreeNodeFlags node_flags = flags;
  if (!framed) node_flags |= ImGuiTreeNodeFlags_FramePadding | ImGuiTreeNodeFlags_SpanAvailWidth;
  bool open = ImGui::TreeNodeBehavior(id, node_flags, label);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  float font = ImGui::GetFontSize();
  float p = style.FramePadding.x;
  // Centres the scaled arrow: a font size of 16 at scale 0.5 leaves 4 on each side.
  float m = (font - font * arrow_scale) / 2;
  ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  ImGui::RenderArrow(window->DrawList, ImVec2(origin.x + p + m, origin.y + pad + m), text,
                     open ? ImGuiDir_Down : ImGuiDir_Right, arrow_scale);
  ImGui::RenderText(ImVec2(origin.x + font + k * p, origin.y + pad), label, nullptr, true);
  return open;
}

bool ToggleButton(const char* label, bool& flag, const ImVec2& size) {
  return ToggleButtonImpl(label, flag, size);
}

bool ToggleButton(const char* label, unsigned char& flag, const ImVec2& size) {
  return ToggleButtonImpl(label, flag, size);
}

void InputDoubleStepped(const char* label, double* value, const DoubleFieldLimits& limits) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float h = ImGui::GetFrameHeight();
  float s = style.ItemInnerSpacing.x;
  // Leaves room for two square buttons and their gaps: an item width of 200 with h = 20 and s = 4
  // gives 152.
  float width = std::max(1.0f, std::trunc(ImGui::CalcItemWidth()) - 2 * (h + s));
  double threshold = limits.zero_threshold.value_or(0.0);
  // Scopes the IDs by label, since the value box and both buttons have the same names in each
  // field.
  ImGui::PushID(label);
  ImGui::SetNextItemWidth(width);
  ImGui::InputScalar("##value", ImGuiDataType_Double, value, nullptr, nullptr,
                     limits.format ? limits.format : kDefaultFormat);
  *value = Clamp(*value, limits);
  ImGui::PushItemFlag(ImGuiItemFlags_ButtonRepeat, true);
  ImGui::SameLine(0, s);
  if (ImGui::Button("-", ImVec2(h, h)))
    *value = Clamp(StepPreferred(*value, -1, threshold), limits);
  ImGui::SameLine(0, s);
  if (ImGui::Button("+", ImVec2(h, h))) *value = Clamp(StepPreferred(*value, 1, threshold), limits);
  ImGui::PopItemFlag();
  ImGui::SameLine(0, s);
  const char* end = ImGui::FindRenderedTextEnd(label);
  ImGui::TextUnformatted(label, end);
  ImGui::PopID();
}

int StepPreferredInt(const DoubleFieldLimits& limits, int value, int direction) {
  if (direction == 0) return value;
  double threshold = limits.zero_threshold.value_or(0.0);
  double c = value;
  long long r = value;
  // One step can round back to the same integer: 1 goes up through 1.3 to 1.6, which gives 2, and
  // down through 0.8, 0.63 and 0.5 to 0.4, which gives 0 at the fourth step. Of the limits only
  // the zero threshold is read; the minimum and maximum are left to the caller.
  for (int i = 0; i < kMaxIntSteps; i++) {
    c = StepPreferred(c, direction, threshold);
    r = std::llround(c);
    if (c == 0 || r != value) break;
  }
  r = std::clamp<long long>(r, INT32_MIN, INT32_MAX);
  return static_cast<int>(r);
}

void SliderWithReset(const char* label, double* value, double lo, double hi, double reset_value) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiStyle& style = ImGui::GetStyle();
  float h = ImGui::GetFrameHeight();
  float right =
      (ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x) - h - style.ItemSpacing.x;
  ImGui::SetNextItemWidth((right - ImGui::GetCursorPosX()) / 2);
  std::string id = std::string("##") + label;
  if (id.size() > kSliderIdBytes) id.resize(kSliderIdBytes);
  // The slider works on a float copy, written back only on an edit, so an untouched double keeps
  // its full precision. The clip removes any excess from rounding the bounds to float.
  float shown = static_cast<float>(*value);
  float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
  if (ImGui::SliderScalar(id.c_str(), ImGuiDataType_Float, &shown, &flo, &fhi, "%.3f")) {
    *value = kvu_clip(shown, lo, hi);
  }
  ImGui::SameLine();
  ImVec2 cursor = window->DC.CursorPos;
  // right is measured inside the window, so the window's position and scroll turn it into a screen
  // coordinate; a long label is cut before the reset button.
  ImVec2 clip_max(window->Pos.x - window->Scroll.x + right, cursor.y + h);
  ImGui::PushClipRect(cursor, clip_max, true);
  ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
  ImGui::PopClipRect();
  ImGui::BeginDisabled(*value == reset_value);
  if (SmallButtonRightAligned(label, kIconReset, "Reset")) *value = reset_value;
  ImGui::EndDisabled();
}

bool SmallButtonRightAligned(const char* id, const char* label, const char* tooltip) {
  ImGui::SameLine();
  ImGui::SetCursorPosX((ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x) -
                       ImGui::GetFrameHeight());
  // Buttons with the same icon need the caller's id to stay distinct.
  ImGui::PushID(id);
  bool pressed = ImGui::SmallButton(label);
  ImGui::PopID();
  ImGui::SetItemTooltip("%s", tooltip);
  return pressed;
}

float SelectionComboWidth() {
  // Zero means not measured yet. The first call needs a current font, and its result is kept for
  // all later calls.
  if (combo_width != 0.0f) return combo_width;
  const char* longest = kvVISSTRING[0][0];
  for (int i = 1; i < kvNVISFLAG; i++) {
    // Compares length in bytes, not drawn width; the margin is added to the width of the text
    // chosen this way.
    if (std::strlen(kvVISSTRING[i][0]) > std::strlen(longest)) longest = kvVISSTRING[i][0];
  }
  float width = ImGui::CalcTextSize(longest, nullptr, false).x;
  combo_width = std::ceil(width) + kComboMargin;
  return combo_width;
}

}  // namespace kinevo::studio
