/*
 * Builds the joint and control sliders in two stages: the model and the visibility options are
 * first turned into plain rows, then each row is drawn as a slider that writes straight into the
 * simulation data. The rows are rebuilt on every call, so a changed group or model shows at once,
 * and their indices are checked against the model's sizes before any slider uses them.
 */
#include "studio/ux/joint_control_panels.h"

#include <imgui.h>
#include <kinevo/kv_math.h>

#include <algorithm>
#include <cstdio>

#include "studio/ux/panel_widgets.h"

namespace kinevo::studio {
namespace {

int ClampGroup(int group) {
  return std::clamp(group, 0, kvNGROUP - 1);
}

}  // namespace

std::vector<SliderRow> JointRows(const kvModel* m, const kvvOption* vopt) {
  std::vector<SliderRow> rows;
  for (int i = 0; i < m->njnt; ++i) {
    const int type = m->jnt_type[i];
    if (type != kvJNT_SLIDE && type != kvJNT_HINGE) continue;
    if (!vopt->jointgroup[ClampGroup(m->jnt_group[i])]) continue;
    const int adr = m->jnt_qposadr[i];
    if (adr < 0 || adr >= m->nq) continue;
    SliderRow row;
    char label[kSliderLabelBytes];
    if (const char* name = kv_id2name(m, kvOBJ_JOINT, i)) {
      std::snprintf(label, sizeof(label), "%s", name);
    } else {
      std::snprintf(label, sizeof(label), "joint %d", i);
    }
    row.label = label;
    // The row's index is a position address, not the joint's number, so the start value is read at
    // the same address. A joint without limits gets a range symmetric about 0.
    if (m->jnt_limited[i] == 1) {
      row.lo = m->jnt_range[2 * i];
      row.hi = m->jnt_range[2 * i + 1];
    } else {
      const double half = type == kvJNT_HINGE ? kDefaultHingeRange : kDefaultSlideRange;
      row.lo = -half;
      row.hi = half;
    }
    row.index = adr;
    row.reset = m->qpos0[adr];
    rows.push_back(std::move(row));
  }
  return rows;
}

// With the name "arm", 3 controls and j = 1, an input without a name gives "arm/1"; with a single
// control the label is "arm". Without a name, overall control 7 gives "control 7".
std::string ControlLabel(const char* name, const char* input_name, int count, int j, int control) {
  char text[kSliderLabelBytes];
  if (name && count != 1) {
    if (input_name) {
      std::snprintf(text, sizeof(text), "%s/%s", name, input_name);
    } else {
      std::snprintf(text, sizeof(text), "%s/%d", name, j);
    }
  } else if (name) {
    std::snprintf(text, sizeof(text), "%s", name);
  } else {
    std::snprintf(text, sizeof(text), "control %d", control);
  }
  return text;
}

std::vector<SliderRow> ControlRows(const kvModel* m, const kvvOption* vopt) {
  std::vector<SliderRow> rows;
  for (int i = 0; i < m->nactuator; ++i) {
    // The clamped group also keeps the shift below within the bits of an int.
    const int g = ClampGroup(m->actuator_group[i]);
    if (!vopt->actuatorgroup[g] || (m->opt.disableactuator & (1 << g))) continue;
    const char* name = kv_id2name(m, kvOBJ_ACTUATOR, i);
    const int count = m->actuator_ctrlnum[i];
    const int first = m->actuator_ctrladr[i];
    if (count < 1) continue;
    double lo = m->actuator_ctrlrange[2 * i];
    double hi = m->actuator_ctrlrange[2 * i + 1];
    // Written as a negation so that a range holding a NaN takes the default too.
    if (!(lo < hi)) {
      lo = -1;
      hi = 1;
    }
    for (int j = 0; j < count; ++j) {
      const int c = first + j;
      if (first < 0 || c >= m->nu) break;
      const char* input = (name && count != 1) ? kv_actuatorInputName(m, i, j) : nullptr;
      SliderRow row;
      row.label = ControlLabel(name, input, count, j, c);
      row.index = c;
      row.lo = lo;
      row.hi = hi;
      // A range of (2, 5) resets to 2, the default range to 0.
      row.reset = kvu_clip(0, lo, hi);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

void joints_gui(const kvModel* m, kvData* d, const kvvOption* vopt) {
  for (const SliderRow& row : JointRows(m, vopt)) {
    SliderWithReset(row.label.c_str(), &d->qpos[row.index], row.lo, row.hi, row.reset);
  }
}

void controls_gui(const kvModel* m, kvData* d, const kvvOption* vopt) {
  // The button comes before the sliders, so that a press has changed the data before they read it.
  if (ImGui::Button("Clear All")) kv_resetCtrl(m, d);
  for (const SliderRow& row : ControlRows(m, vopt)) {
    SliderWithReset(row.label.c_str(), &d->ctrl[row.index], row.lo, row.hi, row.reset);
  }
}

}  // namespace kinevo::studio
