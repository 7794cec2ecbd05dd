/*
 * Draws two panels over the engine's data. state_gui turns a bit signature, edited with checkboxes
 * and presets, into a vector that it fills from the engine; StateTable shows that vector and
 * writes it back whole after a drag. Signature and vector length must agree, because the engine
 * copies by signature. watch_gui looks up a typed name and index through FindWatchField and shows
 * the number read-only. The signature, vector, name and index belong to the caller and carry the
 * panels' state between frames.
 */
#include "studio/ux/state_panels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "studio/ux/panel_widgets.h"

namespace kinevo::studio {

// Entry i describes the state bit 1 << i, so the order is fixed by the engine's bits: QPOS at
// position 1 belongs to the bit of value 2. The checkboxes and the row names both index by that
// position.
const std::array<StateComponent, kvNSTATE> kStateComponents = {{
    {"TIME", "Time"},
    {"QPOS", "Position"},
    {"QVEL", "Velocity"},
    {"ACT", "Actuator activation"},
    {"HISTORY", "History buffers (control, sensor)"},
    {"WARMSTART", "Acceleration used for warmstart"},
    {"CTRL", "Control"},
    {"QFRC_APPLIED", "Applied generalized force"},
    {"XFRC_APPLIED", "Applied Cartesian force/torque"},
    {"EQ_ACTIVE", "Enable/disable constraints"},
    {"MOCAP_POS", "Positions of mocap bodies"},
    {"MOCAP_QUAT", "Orientations of mocap bodies"},
    {"USERDATA", "User data"},
    {"PLUGIN", "Plugin state"},
    {"PLASTIC", "Plastic state"},
}};

const std::array<CommonSignature, 4> kCommonSignatures = {{
    {"Physics", kvSTATE_PHYSICS},
    {"Full Physics", kvSTATE_FULLPHYSICS},
    {"User", kvSTATE_USER},
    {"Integration", kvSTATE_INTEGRATION},
}};

namespace {

constexpr int kStateColumnsMax = 4;
constexpr int kStateRowsShown = 20;
constexpr float kDragSpeed = 0.01f;
constexpr float kWatchItemWidth = 0.6f;
constexpr int kWatchStep = 1;
constexpr int kWatchFastStep = 100;
constexpr const char* kInvalidWatch = "Invalid field/index!";

// One watchable array of doubles: its data member and its length, a model count times a width.
struct WatchField {
  // The name is compared with what the user types. The array and count are pointers to members, so
  // one constant table serves whichever model and data are passed in.
  const char* name;
  kvtNum* kvData::*array;
  int kvModel::*count;
  int width;
};

// Taking the text from the member's own name keeps the two in step: KV_WATCH_(xpos, nbody, 3)
// becomes { "xpos", &kvData::xpos, &kvModel::nbody, 3 }.
#define KV_WATCH_(name, count, width) \
  { #name, &kvData::name, &kvModel::count, width }
const WatchField kWatchFields[] = {
    KV_WATCH_(qpos, nq, 1),
    KV_WATCH_(qvel, nv, 1),
    KV_WATCH_(qacc_warmstart, nv, 1),
    KV_WATCH_(qfrc_applied, nv, 1),
    KV_WATCH_(qacc, nv, 1),
    KV_WATCH_(qLDiagInv, nv, 1),
    KV_WATCH_(qfrc_bias, nv, 1),
    KV_WATCH_(qfrc_spring, nv, 1),
    KV_WATCH_(qfrc_damper, nv, 1),
    KV_WATCH_(qfrc_gravcomp, nv, 1),
    KV_WATCH_(qfrc_fluid, nv, 1),
    KV_WATCH_(qfrc_adhesion, nv, 1),
    KV_WATCH_(qfrc_passive, nv, 1),
    KV_WATCH_(qHDiagInv, nv, 1),
    KV_WATCH_(qfrc_actuator, nv, 1),
    KV_WATCH_(qfrc_smooth, nv, 1),
    KV_WATCH_(qacc_smooth, nv, 1),
    KV_WATCH_(qfrc_constraint, nv, 1),
    KV_WATCH_(qfrc_inverse, nv, 1),
    KV_WATCH_(cdof, nv, 6),
    KV_WATCH_(cdof_dot, nv, 6),
    KV_WATCH_(act, na, 1),
    KV_WATCH_(act_dot, na, 1),
    KV_WATCH_(ctrl, nu, 1),
    KV_WATCH_(actuator_length, nactuator, 1),
    KV_WATCH_(actuator_velocity, nactuator, 1),
    KV_WATCH_(actuator_force, nactuator, 1),
    KV_WATCH_(xpos, nbody, 3),
    KV_WATCH_(xipos, nbody, 3),
    KV_WATCH_(subtree_com, nbody, 3),
    KV_WATCH_(subtree_linvel, nbody, 3),
    KV_WATCH_(subtree_angmom, nbody, 3),
    KV_WATCH_(xquat, nbody, 4),
    KV_WATCH_(xiquat, nbody, 4),
    KV_WATCH_(xfrc_applied, nbody, 6),
    KV_WATCH_(cvel, nbody, 6),
    KV_WATCH_(cacc, nbody, 6),
    KV_WATCH_(cfrc_int, nbody, 6),
    KV_WATCH_(cfrc_ext, nbody, 6),
    KV_WATCH_(xmat, nbody, 9),
    KV_WATCH_(ximat, nbody, 9),
    KV_WATCH_(cinert, nbody, 10),
    KV_WATCH_(crb, nbody, 10),
    KV_WATCH_(xanchor, njnt, 3),
    KV_WATCH_(xaxis, njnt, 3),
    KV_WATCH_(geom_xpos, ngeom, 3),
    KV_WATCH_(geom_xquat, ngeom, 4),
    KV_WATCH_(geom_xmat, ngeom, 9),
    KV_WATCH_(site_xpos, nsite, 3),
    KV_WATCH_(site_xquat, nsite, 4),
    KV_WATCH_(site_xmat, nsite, 9),
    KV_WATCH_(cam_xpos, ncam, 3),
    KV_WATCH_(cam_xmat, ncam, 9),
    KV_WATCH_(light_xpos, nlight, 3),
    KV_WATCH_(light_xdir, nlight, 3),
    KV_WATCH_(mocap_pos, nmocap, 3),
    KV_WATCH_(mocap_quat, nmocap, 4),
    KV_WATCH_(flexvert_xpos, nflexvert, 3),
    KV_WATCH_(flexvert_hessian, nflexvert, 6),
    KV_WATCH_(flexvert_lambda, nflexvert, 1),
    KV_WATCH_(flexedge_hessian, nflexedge, 9),
    KV_WATCH_(flexedge_length, nflexedge, 1),
    KV_WATCH_(flexedge_velocity, nflexedge, 1),
    KV_WATCH_(flexelem_aabb, nflexelem, 6),
    KV_WATCH_(bvh_aabb_dyn, nbvhdynamic, 6),
    KV_WATCH_(ten_length, ntendon, 1),
    KV_WATCH_(ten_velocity, ntendon, 1),
    KV_WATCH_(wrap_xpos, nwrap, 6),
    KV_WATCH_(M, nM, 1),
    KV_WATCH_(qLD, nM, 1),
    KV_WATCH_(qH, nM, 1),
    KV_WATCH_(qDeriv, nD, 1),
    KV_WATCH_(qLU, nD, 1),
    KV_WATCH_(history, nhistory, 1),
    KV_WATCH_(plastic, nplastic, 1),
    KV_WATCH_(plugin_state, npluginstate, 1),
    KV_WATCH_(userdata, nuserdata, 1),
    KV_WATCH_(sensordata, nsensordata, 1),
    KV_WATCH_(flexelem_krot, nflexelemkrot, 1),
    KV_WATCH_(flexedge_J, nflexedgeJ, 1),
    KV_WATCH_(ten_J, nJten, 1),
    KV_WATCH_(actuator_moment, nJmom, 1),
};
#undef KV_WATCH_
// Adding or removing a field stops the build until this count is changed as well.
static_assert(sizeof(kWatchFields) / sizeof(kWatchFields[0]) == 82);

// The component of state row `row` and the row's index within it, for signature `sig`.
struct StateRow {
  int component = 0;
  int element = 0;
};

// Walks the set bits from the lowest, adding up sizes. With TIME, QPOS and QVEL of sizes 1, 7 and
// 6, row 9 passes the components starting at 0 and 1, lands in the one starting at 8 and gives
// QVEL[1]. A component of size 0 holds no row; a row past the end gives component 0, element 0.
StateRow LocateRow(const kvModel* m, uint32_t sig, int row) {
  int start = 0;
  for (int c = 0; c < kvNSTATE; ++c) {
    if (!(sig & (1u << c))) continue;
    const int size = kv_stateSize(m, 1u << c);
    if (row < start + size) return {c, row - start};
    start += size;
  }
  return {};
}

void StateTable(const kvModel* m, kvData* d, std::vector<double>& state, uint32_t sig) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersInnerV |
                                ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_ScrollY;
  const ImVec2 outer(0, kStateRowsShown * (ImGui::GetFontSize() + style.ItemSpacing.y));
  if (!ImGui::BeginTable("State", 3, flags, outer)) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn("Index");
  ImGui::TableSetupColumn("Name");
  ImGui::TableSetupColumn("Value", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableHeadersRow();
  bool changed = false;
  // The clipper limits the loop to about the rows in view, so LocateRow, which walks the
  // components anew for each row, is not run for the whole state.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(state.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const StateRow row = LocateRow(m, sig, i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%d", i);
      ImGui::TableNextColumn();
      ImGui::Text("%s[%d]", kStateComponents[row.component].name, row.element);
      ImGui::TableNextColumn();
      // The value fields share one label; the row number gives each its own ID, which ties a drag
      // to one row.
      ImGui::PushID(i);
      ImGui::SetNextItemWidth(-FLT_MIN);
      float value = static_cast<float>(state[i]);
      // Only a dragged value is written back: the others keep their full precision.
      if (ImGui::DragScalar("##value", ImGuiDataType_Float, &value, kDragSpeed, nullptr, nullptr,
                            "%.3f")) {
        state[i] = value;
        changed = true;
      }
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
  // One write after the loop covers the whole signature; the untouched numbers go back as
  // state_gui read them in this same call.
  if (changed) kv_setState(m, d, state.data(), sig);
}

}  // namespace

// The result points into d's own array, so it holds just as long as that array does and must not
// be freed. Null covers an unknown name, a bad index and null arguments alike.
double* FindWatchField(const kvModel* m, kvData* d, const char* name, int index) {
  if (m == nullptr || d == nullptr || name == nullptr || index < 0) return nullptr;
  for (const WatchField& field : kWatchFields) {
    if (std::strcmp(field.name, name) != 0) continue;
    // Widened to 64 bits before the product so that a large count times its width cannot overflow
    // an int. With 3 bodies xpos has 9 numbers: index 8 is accepted and 9 refused.
    const int64_t length = int64_t{m->*field.count} * field.width;
    if (index >= length) return nullptr;
    kvtNum* array = d->*field.array;
    return array == nullptr ? nullptr : array + index;
  }
  return nullptr;
}

void state_gui(const kvModel* m, kvData* d, std::vector<double>* state, int32_t* state_sig,
               float min_width) {
  if (m == nullptr || d == nullptr || state == nullptr || state_sig == nullptr) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = PanelWidth();
  const int columns = PanelColumnCount(width, min_width, kStateColumnsMax);
  const float button_width = width / columns - 2 * style.FramePadding.x;
  const float indent = (ImGui::GetFontSize() + 2 * style.FramePadding.x) / 2;
  // Undone by the Indent at the end, so a return between the two would shift what is drawn
  // afterwards.
  ImGui::Unindent(indent);

  // Bits beyond the known components are not a state the engine can copy.
  unsigned int sig = static_cast<uint32_t>(*state_sig) & kvSTATE_FULL;
  const unsigned int before = sig;

  if (ImGui::BeginTable("##StateSignature", columns)) {
    for (int bit = 0; bit < kvNSTATE; ++bit) {
      ImGui::TableNextColumn();
      ImGui::CheckboxFlags(kStateComponents[bit].name, &sig, 1u << bit);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kStateComponents[bit].tooltip);
    }
    ImGui::EndTable();
  }
  if (ImGui::BeginTable("##CommonSignatures", columns)) {
    for (const CommonSignature& common : kCommonSignatures) {
      ImGui::TableNextColumn();
      if (ImGui::Button(common.label, ImVec2(button_width, 0))) {
        // A preset replaces the selection instead of adding to it; pressed while exactly its bits
        // are set, it clears them all.
        sig = sig == common.signature ? 0 : common.signature;
      }
    }
    ImGui::EndTable();
  }
  *state_sig = static_cast<int32_t>(sig);

  // The engine copies exactly kv_stateSize doubles: a vector of another length, left by a
  // signature or vector set from outside, is brought to that length first.
  const size_t size = static_cast<size_t>(kv_stateSize(m, sig));
  // Zeros that resize adds are overwritten by kv_getState below in the same call.
  if (sig != before || (!state->empty() && state->size() != size)) state->resize(size, 0.0);

  // The vector can be empty with bits set, for instance when ACT alone is chosen and the model has
  // no activations.
  if (state->empty()) {
    ImGui::Separator();
    ImGui::BeginDisabled();
    ImGui::TextWrapped("%s", sig != 0 ? "Selected state components do not exist in the model."
                                      : "No state components are selected.");
    ImGui::EndDisabled();
  } else {
    // Read on each call, so the table follows a running simulation and a drag changes the current
    // values, not those of an earlier frame.
    kv_getState(m, d, state->data(), sig);
    StateTable(m, d, *state, sig);
  }
  ImGui::Indent(indent);
}

void watch_gui(const kvModel* m, kvData* d, char* name, int name_size, int32_t* index) {
  if (name == nullptr || name_size <= 0 || index == nullptr) return;
  // Forces an end within the buffer before InputText and strcmp read it as a string; name_size
  // counts that last character.
  name[name_size - 1] = '\0';
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushItemWidth(kWatchItemWidth * ImGui::GetWindowWidth());
  ImGui::InputText("Field", name, static_cast<size_t>(name_size));
  const int step = kWatchStep, fast_step = kWatchFastStep;
  ImGui::InputScalar("Index", ImGuiDataType_S32, index, &step, &fast_step, "%d");
  const double* value = FindWatchField(m, d, name, *index);

  // Gives the field the window's own background so that it reads as plain text. This colour is
  // popped in both branches below, in the second together with the red text colour.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, style.Colors[ImGuiCol_WindowBg]);
  if (value != nullptr) {
    char text[512];
    // The largest double takes 314 characters with sign and three decimals, so 512 hold it.
    std::snprintf(text, sizeof(text), "%0.3f", *value);
    ImGui::InputText("Value", text, sizeof(text), ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor();
  } else {
    char text[32];
    std::snprintf(text, sizeof(text), "%s", kInvalidWatch);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 0, 0, 1));
    ImGui::BeginDisabled();
    ImGui::InputText("Value", text, sizeof(text), ImGuiInputTextFlags_ReadOnly);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(2);
  }
  ImGui::PopItemWidth();
}

}  // namespace kinevo::studio
