/*
 * Draws the combos that choose the label kind, the frame kind and the camera, and writes the
 * choice into the visualisation options or camera. Label and frame share KindCombo, which treats
 * the stored integer as an index into a name table. The camera combo offers the special cameras
 * before the model's own; a choice goes through ApplyCameraIndex, which updates the camera and
 * returns the index to keep. The copy button writes the current view as text to the clipboard.
 */
#include "studio/ux/selection_menus.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "studio/ux/icon_glyphs.h"
#include "studio/ux/panel_widgets.h"
#include "studio/ux/ux_state.h"

namespace kinevo::studio {
namespace {

// A name's position is the value stored, so the order must follow the engine's. Too few names
// would still compile and leave null pointers for KindCombo to pass to ImGui.
constexpr std::array<const char*, kvNLABEL> kLabelNames = {
    "None",       "Body", "Joint", "Geom",      "Site",    "Camera",  "Light", "Tendon", "Actuator",
    "Constraint", "Flex", "Skin",  "Selection", "Sel Pnt", "Contact", "Force", "Island"};
constexpr std::array<const char*, kvNFRAME> kFrameNames = {"None",   "Body",  "Geom",    "Site",
                                                           "Camera", "Light", "Contact", "World"};

constexpr double kFlyCameraDistance = 2.0;

// The preview shows zero_word in place of the table's first entry, so an unset combo tells what it
// is for. A value outside the table, such as 40, shows as "(40)" without reading the table.
// Picking the current entry again also returns true.
template <size_t N>
bool KindCombo(int* value, const std::array<const char*, N>& names, const char* icon,
               const char* zero_word, const char* id, const char* tooltip) {
  int current = *value;
  bool known = current >= 0 && current < static_cast<int>(N);
  std::string preview = std::string(icon) + " ";
  if (current == 0) {
    preview += zero_word;
  } else if (known) {
    preview += names[current];
  } else {
    preview += "(" + std::to_string(current) + ")";
  }
  bool changed = false;
  ImGui::SetNextItemWidth(SelectionComboWidth());
  if (ImGui::BeginCombo(id, preview.c_str(), ImGuiComboFlags_NoArrowButton)) {
    for (int i = 0; i < static_cast<int>(N); i++) {
      if (ImGui::Selectable(names[i], i == current)) {
        *value = i;
        changed = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::SetItemTooltip("%s", tooltip);
  return changed;
}

void AppendNumbers(std::string& out, const double* values, int n) {
  for (int i = 0; i < n; i++) {
    if (i > 0) out += ' ';
    // The first call only measures: 1.5 gives 5 characters for "1.500". The buffer gets one more
    // for the terminator, which the resize then drops.
    int size = std::snprintf(nullptr, 0, "%.3f", values[i]);
    if (size <= 0) continue;
    std::string number(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(number.data(), number.size(), "%.3f", values[i]);
    number.resize(static_cast<size_t>(size));
    out += number;
  }
}

}  // namespace

bool label_selection_gui(kvvOption* opt) {
  return KindCombo(&opt->label, kLabelNames, kIconLabel, "Label", "##Label", "Label");
}

bool frame_selection_gui(kvvOption* opt) {
  return KindCombo(&opt->frame, kFrameNames, kIconFrame, "Frame", "##Frame", "Frame");
}

std::string CameraName(const kvModel* m, const kvvCamera* camera, int32_t index) {
  switch (index) {
    case kTrackingCameraIndex:
      return "Tracking (" + std::to_string(camera->trackbodyid) + ")";
    case kFreeCameraIndex:
      return "Free: wasd";
    case kTumbleCameraIndex:
      return "Free: tumble";
    default: {
      // The engine may give no name or an empty one; both show as "Unnamed".
      const char* name = kv_id2name(m, kvOBJ_CAMERA, index);
      return (name && name[0]) ? name : "Unnamed";
    }
  }
}

int32_t ApplyCameraIndex(const kvModel* m, kvvCamera* camera, int32_t requested) {
  int32_t n = m ? m->ncam : 0;
  // Requests are forced into the range from the tumble index to the last camera: with 3 cameras, 7
  // becomes 2, and with none it becomes -1.
  int32_t r = std::max(requested, kTumbleCameraIndex);
  if (r > n - 1) r = n - 1;
  switch (r) {
    case kTrackingCameraIndex:
      // Tracking needs a body to follow, so without one the camera is left free.
      camera->type = camera->trackbodyid >= 0 ? kvCAMERA_TRACKING : kvCAMERA_FREE;
      camera->fixedcamid = -1;
      break;
    case kFreeCameraIndex:
      camera->type = kvCAMERA_FREE;
      // The fly camera starts at a set distance, while the tumble case below keeps the current
      // one.
      camera->distance = kFlyCameraDistance;
      camera->fixedcamid = -1;
      break;
    case kTumbleCameraIndex:
      camera->type = kvCAMERA_FREE;
      camera->fixedcamid = -1;
      break;
    default:
      camera->type = kvCAMERA_FIXED;
      camera->fixedcamid = r;
      break;
  }
  return r;
}

std::string camera_to_string(const kvData* d, const kvvCamera* camera) {
  double head[3], forward[3], up[3], right[3];
  kvv_cameraFrame(head, forward, up, right, d, camera);
  // The right and up vectors are the camera's x and y axes; they fix the third axis, so forward is
  // not written.
  double axes[6] = {right[0], right[1], right[2], up[0], up[1], up[2]};
  std::string text = "<camera pos=\"";
  AppendNumbers(text, head, 3);
  text += "\" xyaxes=\"";
  AppendNumbers(text, axes, 6);
  text += "\"/>\n";
  return text;
}

bool camera_selection_gui(const kvModel* m, const kvData* d, kvvCamera* camera,
                          int32_t* camera_index) {
  float h = ImGui::GetFrameHeight();
  // A fixed camera whose id the model does not have, such as 4 in a model with 3 cameras, has no
  // frame to copy. The button is still drawn, but a press does nothing.
  bool camera_known = camera->type != kvCAMERA_FIXED || camera->fixedcamid < (m ? m->ncam : 0);
  if (ImGui::Button(kIconCopy, ImVec2(h, h)) && camera_known) {
    ImGui::SetClipboardText(camera_to_string(d, camera).c_str());
  }
  ImGui::SetItemTooltip("%s", "Copy Camera");
  ImGui::SameLine(0, 0);
  ImGui::SetNextItemWidth(SelectionComboWidth());
  // Built before the combo, so a camera picked in this call appears in the preview from the next
  // one.
  std::string preview = std::string(kIconCamera) + " " + CameraName(m, camera, *camera_index);
  bool changed = false;
  if (ImGui::BeginCombo("##Camera", preview.c_str(), ImGuiComboFlags_NoArrowButton)) {
    int32_t n = m ? m->ncam : 0;
    for (int32_t i = kTumbleCameraIndex; i < n; i++) {
      std::string name = CameraName(m, camera, i);
      // Several cameras can share a name such as "Unnamed", so the index keeps their ImGui ids
      // apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(name.c_str(), i == *camera_index)) {
        *camera_index = ApplyCameraIndex(m, camera, i);
        changed = true;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::SetItemTooltip("%s", "Camera");
  return changed;
}

}  // namespace kinevo::studio
