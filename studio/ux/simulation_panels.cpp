/*
 * Draws the simulation controls in Dear ImGui's immediate mode: each call reads the step
 * controller, the timeline and the indices its caller owns, and writes the user's changes straight
 * back. Pausing and speed go to the StepControl, while resetting, reloading, aligning and saving
 * keyframes leave through callbacks that run in the middle of the drawing. Both speed controls
 * pass through set_speed_index, so the table index and the controller's speed change together.
 * Stepping through history moves the timeline's index and pauses, without loading a state here.
 */
#include "studio/ux/simulation_panels.h"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "studio/ux/icon_glyphs.h"
#include "studio/ux/panel_widgets.h"
#include "studio/ux/timeline_scrubber.h"

namespace kinevo::studio {

// set_speed_index and simulation_gui parse these texts with std::stof, so each must begin, after
// spaces, with its number. Ten entries further on the speed is a tenth: index 0 is 100, 10 is 10,
// 20 is 1 and 30 is 0.1.
const std::array<const char*, kSpeedCount> kSpeedLabels = {
    "100.0 ", " 80.0 ", " 63.0 ", " 50.0 ", " 40.0 ", " 32.0 ", " 25.0 ", " 20.0 ",
    " 16.0 ", " 13.0 ", " 10.0 ", "  8.0 ", "  6.3 ", "  5.0 ", "  4.0 ", "  3.2 ",
    "  2.5 ", "  2.0 ", "  1.6 ", "  1.3 ", "  1.0 ", "  0.8 ", "  0.63", "  0.5 ",
    "  0.4 ", "  0.32", "  0.25", "  0.2 ", "  0.16", "  0.13", "  0.1 "};

namespace {

constexpr const char* kEmDash = "\xe2\x80\x94";

// Whether step_control_gui showed the measured speed at its previous call. One for the process,
// while frame threads of several interfaces may draw the control at the same time.
std::atomic<bool> g_measured_shown{false};

bool DarkTheme() {
  return ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
}

ImVec4 PauseColor() {
  return DarkTheme() ? ImVec4(158 / 255.f, 115 / 255.f, 18 / 255.f, 1)
                     : ImVec4(255 / 255.f, 215 / 255.f, 0, 1);
}

ImVec4 RunColor() {
  return DarkTheme() ? ImVec4(40 / 255.f, 125 / 255.f, 60 / 255.f, 1)
                     : ImVec4(40 / 255.f, 180 / 255.f, 40 / 255.f, 1);
}

int32_t ClampSpeedIndex(int32_t index) {
  return std::clamp(index, 0, kSpeedCount - 1);
}

float SegmentWidth(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return 1.6f * (std::ceil(ImGui::CalcTextSize(label, nullptr, true).x) + 2 * style.FramePadding.x);
}

// std::to_chars ignores the locale, so the decimal sign is a point on every system. The shortest
// form of a double takes at most 24 characters, so the buffer suffices and the error code needs no
// test.
void AppendNumber(std::string& out, double value) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof(buf), value);
  out.append(buf, res.ptr);
}

// Values 1 and 0.5 give name="1 0.5" on a line of its own; a count of 0 gives empty quotes and
// reads no value.
void AppendAttribute(std::string& out, const char* indent, const char* name, const double* values,
                     int count) {
  out += "\n";
  out += indent;
  out += name;
  out += "=\"";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    AppendNumber(out, values[i]);
  }
  out += '"';
}

// Closes the Dear ImGui scopes the panel has opened when it is left early by an exception.
struct PanelScopes {
  // Each flag is set right after its scope opens and cleared where the panel closes that scope
  // itself, so the destructor closes what is still open. On a normal return that is the child and,
  // when the section is unfolded, its ID and tree node.
  bool child = false;
  bool tree = false;
  bool id = false;
  bool font_scale = false;
  bool disabled = false;
  // Scopes close in the reverse order of opening, as Dear ImGui's stacks demand; the font scale
  // belongs to the current window and must be restored before EndChild.
  ~PanelScopes() {
    if (disabled) ImGui::EndDisabled();
    if (font_scale) ImGui::SetWindowFontScale(1.0f);
    if (id) ImGui::PopID();
    if (tree) ImGui::TreePop();
    if (child) ImGui::EndChild();
  }
};

void CopyToClipboard(const std::string& text) {
  ImGuiPlatformIO& pio = ImGui::GetPlatformIO();
  if (pio.Platform_SetClipboardTextFn != nullptr) {
    pio.Platform_SetClipboardTextFn(ImGui::GetCurrentContext(), text.c_str());
  }
}

}  // namespace

// The request is compared before it is clamped: at index 30 a request of 40 still passes, stores
// 30 again and sets the same speed once more.
void set_speed_index(StepControl* step_control, int32_t* speed_index, int32_t request) {
  if (step_control == nullptr || speed_index == nullptr || request == *speed_index) return;
  *speed_index = ClampSpeedIndex(request);
  step_control->SetSpeed(std::stof(kSpeedLabels[*speed_index]));
}

std::string KeyframeLabel(const kvModel* m, int index) {
  if (index < 0) return kEmDash;
  if (m != nullptr && index < m->nkey) {
    const char* name = kv_id2name(m, kvOBJ_KEY, index);
    if (name != nullptr && name[0] != '\0') return name;
  }
  return "Key " + std::to_string(index);
}

// Both pointers must be valid. qpos and qvel are written even when empty, the other arrays just
// when the model has them.
std::string MakeKeyframeText(const kvModel* m, const kvData* d) {
  std::string out = "<key\n time=\"";
  AppendNumber(out, d->time);
  out += '"';
  AppendAttribute(out, "  ", "qpos", d->qpos, m->nq);
  AppendAttribute(out, "  ", "qvel", d->qvel, m->nv);
  if (m->na > 0) AppendAttribute(out, "  ", "act", d->act, m->na);
  if (m->nu > 0) AppendAttribute(out, "  ", "ctrl", d->ctrl, m->nu);
  if (m->nmocap > 0) {
    AppendAttribute(out, "  ", "mpos", d->mocap_pos, 3 * m->nmocap);
    AppendAttribute(out, "  ", "mquat", d->mocap_quat, 4 * m->nmocap);
  }
  out += "\n/>";
  return out;
}

// The label doubles as the item's ID, so it must be unique in its ID scope. A size component of 0
// or less is replaced by the text's extent plus padding.
bool SegmentButton(const char* label, bool active, const ImVec4& color, ImDrawFlags corners,
                   const ImVec2& size, float dim) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 box(size.x > 0 ? size.x : std::ceil(text.x) + 2 * style.FramePadding.x,
                   size.y > 0 ? size.y : text.y + 2 * style.FramePadding.y);
  // The corner must be read first, since InvisibleButton moves the cursor on. The drawing below
  // adds no item, so a caller's SetItemTooltip still refers to that button.
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton(label, box);
  const bool hovered = ImGui::IsItemHovered();
  // InvisibleButton itself reports a click at release; testing the mouse here makes the segment
  // react on press.
  const bool pressed = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  // An active segment keeps its full colour even under the mouse; a hovered one previews that
  // colour with its opacity scaled by dim. The idle fill takes in the style's alpha by hand,
  // because ColorConvertFloat4ToU32 does not apply it.
  ImVec4 fill;
  if (active) {
    fill = color;
  } else if (hovered) {
    fill = color;
    fill.w *= dim;
  } else {
    fill = style.Colors[ImGuiCol_Button];
    fill.w *= style.Alpha;
  }
  const ImVec2 p1(p0.x + box.x, p0.y + box.y);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(p0, p1, ImGui::ColorConvertFloat4ToU32(fill), style.FrameRounding, corners);
  if (style.FrameBorderSize > 0) {
    draw->AddRect(p0, p1, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, corners,
                  style.FrameBorderSize);
  }
  const ImVec4& text_color = style.Colors[ImGuiCol_Text];
  if (text_color.w > 0) {
    const char* end = ImGui::FindRenderedTextEnd(label);
    draw->AddText(ImVec2(p0.x + (box.x - text.x) / 2, p0.y + (box.y - text.y) / 2),
                  ImGui::GetColorU32(ImGuiCol_Text), label, end);
  }
  return pressed;
}

// Two thresholds keep the display from flickering near a single one. At a desired 50 the measured
// speed appears once the gap exceeds 6 and stays until it is 4 or less.
bool MeasuredSpeedShown(float measured, float desired, bool shown_before) {
  const float k = shown_before ? 0.08f : 0.12f;
  return std::fabs(measured - desired) > k * desired;
}

void step_control_gui(StepControl* step_control, int32_t* speed_index) {
  if (step_control == nullptr || speed_index == nullptr) return;
  StepControl& sc = *step_control;
  const ImGuiStyle& style = ImGui::GetStyle();
  const int32_t index = ClampSpeedIndex(*speed_index);

  const float pause_w = SegmentWidth(kIconPause);
  if (SegmentButton(kIconPause, sc.GetPauseState() == StepControl::PauseState::NORMAL_PAUSED,
                    PauseColor(), ImDrawFlags_RoundCornersLeft, ImVec2(pause_w, 0), 0.3f)) {
    sc.SetPauseState(StepControl::PauseState::NORMAL_PAUSED);
  }
  ImGui::SetItemTooltip("Pause");
  ImGui::SameLine(0, 0);
  const float run_w = SegmentWidth(kIconRun);
  if (SegmentButton(kIconRun, sc.GetPauseState() == StepControl::PauseState::UNPAUSED, RunColor(),
                    ImDrawFlags_RoundCornersRight, ImVec2(run_w, 0), 0.3f)) {
    sc.SetPauseState(StepControl::PauseState::UNPAUSED);
  }
  ImGui::SetItemTooltip("Run");

  const float frame_h = ImGui::GetFontSize() + 2 * style.FramePadding.y;
  ImGui::SameLine(0, frame_h >= 0 ? 0.6f * frame_h : style.ItemSpacing.x);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(style.FramePadding.x + 5 * style.FontScaleDpi, style.FramePadding.y));

  const float desired = sc.GetSpeed();
  const float measured = sc.GetSpeedMeasured();
  // Relaxed order is enough, since the flag guards no other data. Interfaces drawing at once can
  // take each other's last answer, which affects just the threshold used.
  const bool shown =
      MeasuredSpeedShown(measured, desired, g_measured_shown.load(std::memory_order_relaxed));
  g_measured_shown.store(shown, std::memory_order_relaxed);

  char preview[64];
  if (shown) {
    std::snprintf(preview, sizeof(preview), "%s %s (%-4.1f%%)", kIconSpeed, kSpeedLabels[index],
                  measured);
  } else {
    std::snprintf(preview, sizeof(preview), "%s %s", kIconSpeed, kSpeedLabels[index]);
  }
  char widest[64];
  // The width comes from a sample with a long percentage, so the combo does not change size when
  // the measured speed comes and goes.
  std::snprintf(widest, sizeof(widest), "%s %s (-99.9%%)", kIconSpeed, kSpeedLabels[index]);
  ImGui::SetNextItemWidth(ImGui::CalcTextSize(widest).x + 2 * ImGui::GetStyle().FramePadding.x);
  if (ImGui::BeginCombo("##Speed", preview, ImGuiComboFlags_NoArrowButton)) {
    for (int i = 0; i < kSpeedCount; ++i) {
      const bool selected = i == index;
      if (ImGui::Selectable(kSpeedLabels[i], selected)) set_speed_index(&sc, speed_index, i);
      if (selected) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  ImGui::PopStyleVar();
  ImGui::SetItemTooltip(shown ? "Desired Speed (Measured Speed)" : "Desired Speed");
}

void simulation_gui(const SimulationGuiArgs& a) {
  // Tested ahead of the null pointers, so an empty callback throws even when the panel would have
  // drawn nothing.
  if (!a.reset || !a.reload || !a.align || !a.save_keyframe) throw std::bad_function_call();
  if (a.step_control == nullptr || a.timeline == nullptr || a.speed_index == nullptr ||
      a.key_idx == nullptr || a.nthread == nullptr || a.update_threadpool == nullptr) {
    return;
  }
  StepControl& sc = *a.step_control;
  TimelineState& tl = *a.timeline;
  const ImGuiStyle& style = ImGui::GetStyle();
  PanelScopes scopes;

  ImGui::BeginChild("SimulationGui", ImVec2(0, 0),
                    ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_AlwaysAutoResize);
  scopes.child = true;
  if (SectionHeader("Simulation",
                    ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_SpanAvailWidth |
                        ImGuiTreeNodeFlags_DefaultOpen,
                    0.65f)) {
    scopes.tree = true;
    ImGui::PushID("SimSection");
    scopes.id = true;
    // A negative width ends the item that far from the right edge, leaving room for the longest
    // label. A text 60.2 wide and a spacing of 4 give -65.
    const float item_w = -std::ceil(ImGui::CalcTextSize(" Keyframe").x) - style.ItemInnerSpacing.x;
    char label[64];

    // Reset, Reload, Align.
    const float third = (ImGui::GetContentRegionAvail().x - 2 * style.ItemSpacing.x) / 3;
    std::snprintf(label, sizeof(label), "%s  Reset", kIconReset);
    if (ImGui::Button(label, ImVec2(third, 0))) a.reset();
    ImGui::SameLine();
    std::snprintf(label, sizeof(label), "%s  Reload", kIconReload);
    if (ImGui::Button(label, ImVec2(third, 0))) a.reload();
    ImGui::SameLine();
    std::snprintf(label, sizeof(label), "%s  Align", kIconAlign);
    if (ImGui::Button(label, ImVec2(third, 0))) a.align();

    // Pause and Run.
    ImGui::Spacing();
    ImGui::SetWindowFontScale(1.3f);
    scopes.font_scale = true;
    const float half = ImGui::GetContentRegionAvail().x / 2;
    const float seg_h = (ImGui::GetFontSize() + 2 * style.FramePadding.y) * 1.4f;
    std::snprintf(label, sizeof(label), "%s  Pause", kIconPause);
    if (SegmentButton(label, sc.GetPauseState() == StepControl::PauseState::NORMAL_PAUSED,
                      PauseColor(), ImDrawFlags_RoundCornersLeft, ImVec2(half, seg_h), 0.5f)) {
      sc.SetPauseState(StepControl::PauseState::NORMAL_PAUSED);
    }
    ImGui::SameLine(0, 0);
    std::snprintf(label, sizeof(label), "%s  Run", kIconRun);
    if (SegmentButton(label, sc.GetPauseState() == StepControl::PauseState::UNPAUSED, RunColor(),
                      ImDrawFlags_RoundCornersRight, ImVec2(half, seg_h), 0.5f)) {
      sc.SetPauseState(StepControl::PauseState::UNPAUSED);
    }
    ImGui::SetWindowFontScale(1.0f);
    scopes.font_scale = false;

    // Speed.
    const int32_t index = ClampSpeedIndex(*a.speed_index);
    const float desired = std::stof(kSpeedLabels[index]);
    const float measured = sc.GetSpeedMeasured();
    const bool shown = std::fabs(measured - desired) > 0.1f * desired;
    // The text is formatted twice: "%%%%" leaves "%%" here, which SliderInt turns into one "%". As
    // the result holds no integer conversion, the slider shows the speed and not its position.
    char format[64];
    if (shown) {
      std::snprintf(format, sizeof(format), "%.1f%%%% (%.1f%%%%)", desired, measured);
    } else {
      std::snprintf(format, sizeof(format), "%.1f%%%%", desired);
    }
    // The table runs from fast to slow while the slider grows to the right, so the position is
    // mirrored: index 0 sits at 30 and index 20 at 10. The same subtraction undoes it below.
    int slider = kSpeedCount - 1 - index;
    ImGui::SetNextItemWidth(item_w);
    if (ImGui::SliderInt("Speed", &slider, 0, kSpeedCount - 1, format)) {
      set_speed_index(&sc, a.speed_index, kSpeedCount - 1 - slider);
    }
    ImGui::SetItemTooltip(shown ? "Desired Speed (Measured Speed)" : "Percent of real-time");

    // History.
    if (tl.history_size > 0) {
      ImGui::Spacing();
      const float half_w = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2;
      std::snprintf(label, sizeof(label), "%s Step Back", kIconBack);
      if (ImGui::Button(label, ImVec2(half_w, 0))) {
        // With 5 states the offset runs from -4 to 0, so a step back at -4 stays there but still
        // pauses.
        tl.history_index = std::clamp(tl.history_index - 1, 1 - tl.history_size, 0);
        sc.SetPauseState(StepControl::PauseState::NORMAL_PAUSED);
      }
      ImGui::SetItemTooltip("Load previous frame from history");
      ImGui::SameLine();
      std::snprintf(label, sizeof(label), "%s Step Fwd", kIconFwd);
      if (ImGui::Button(label, ImVec2(half_w, 0))) {
        // Behind the newest state this moves one frame towards it; at offset 0 there is none left
        // to show, so the controller is asked for a new step.
        if (tl.history_index != 0) {
          tl.history_index = std::clamp(tl.history_index + 1, 1 - tl.history_size, 0);
          sc.SetPauseState(StepControl::PauseState::NORMAL_PAUSED);
        } else {
          sc.RequestSingleStep();
        }
      }
      ImGui::SetItemTooltip("Load next frame from history / Single step");
      timeline_scrubber_gui(a.model, a.data, &sc, &tl);
    }

    // Keyframes.
    if (a.model != nullptr && a.model->nkey > 0) {
      ImGui::Spacing();
      int32_t& key = *a.key_idx;
      // The selection may not fit the present model: index 5 of 3 keyframes becomes -1 before the
      // label and the buttons use it.
      if (key < -1 || key >= a.model->nkey) key = -1;
      ImGui::SetNextItemWidth(item_w);
      const std::string preview = KeyframeLabel(a.model, key);
      if (ImGui::BeginCombo("Keyframe", preview.c_str())) {
        // -2 stands for no choice, since -1 is the valid pick of no keyframe. The choice is acted
        // on after EndCombo because PanelScopes does not track the combo, which an exception from
        // reset would otherwise leave open.
        int chosen = -2;
        if (ImGui::Selectable(kEmDash, key == -1)) chosen = -1;
        for (int i = 0; i < a.model->nkey; ++i) {
          ImGui::PushID(i);
          if (ImGui::Selectable(KeyframeLabel(a.model, i).c_str(), key == i)) chosen = i;
          ImGui::PopID();
        }
        ImGui::EndCombo();
        if (chosen >= -1) {
          // The index is stored first so that reset can already see it; picking the current entry
          // again resets too.
          key = chosen;
          a.reset();
        }
      }
      const float half_w = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2;
      ImGui::BeginDisabled(key < 0 || key >= a.model->nkey);
      scopes.disabled = true;
      std::snprintf(label, sizeof(label), "%s Save keyframe", kIconSave);
      const bool save = ImGui::Button(label, ImVec2(half_w, 0));
      ImGui::SetItemTooltip("Save active state to selected keyframe");
      ImGui::EndDisabled();
      scopes.disabled = false;
      if (save) a.save_keyframe();
      ImGui::SameLine();
      std::snprintf(label, sizeof(label), "%s Copy keyframe", kIconCopy);
      if (ImGui::Button(label, ImVec2(half_w, 0)) && a.data != nullptr) {
        CopyToClipboard(MakeKeyframeText(a.model, a.data));
      }
      ImGui::SetItemTooltip("Copy active state to clipboard as KVCF XML");
    }

    // Threads.
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::SetNextItemWidth(item_w);
    // hardware_concurrency may return 0 when the count is unknown, which disables the slider as a
    // single core does.
    ImGui::BeginDisabled(std::thread::hardware_concurrency() < 2);
    scopes.disabled = true;
    if (ImGui::SliderInt("Threads", a.nthread, 0, 8, "%d worker threads")) {
      *a.update_threadpool = true;
    }
    ImGui::SetItemTooltip("Number of worker threads in threadpool");
    ImGui::EndDisabled();
    scopes.disabled = false;
  }
}

void noise_gui(StepControl* step_control) {
  if (step_control == nullptr) return;
  const float w = 0.6f * ImGui::GetWindowWidth();
  if (w != 0) ImGui::PushItemWidth(w);
  // The sliders work on floats, so the members pass through local copies that are stored back on
  // each call.
  float scale = static_cast<float>(step_control->noise_scale);
  float rate = static_cast<float>(step_control->noise_rate);
  ImGui::SliderFloat("Noise scale", &scale, 0.0f, 1.0f, "%.3f");
  ImGui::SliderFloat("Noise rate", &rate, 0.0f, 4.0f, "%.3f");
  if (w != 0) ImGui::PopItemWidth();
  step_control->noise_scale = scale;
  step_control->noise_rate = rate;
}

}  // namespace kinevo::studio
