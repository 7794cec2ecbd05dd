/*
 * Draws the settings panels with Dear ImGui and edits the model, the options and the camera in
 * place, frame by frame. visualization_gui sets a default item width and runs its sections in a
 * fixed order; a section draws its fields only while it is open, then closes its tree node.
 * rendering_gui and groups_gui lay out flag bytes as toggle buttons through one shared table
 * helper. Pushed widths, ids and tree nodes need a matching pop on every path, so a closed section
 * returns before it pushes anything.
 */
#include "studio/ux/view_panels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "studio/ux/panel_layout.h"
#include "studio/ux/panel_widgets.h"

namespace kinevo::studio {
namespace {

constexpr float kArrowScale = 0.55f;
// Item widths as fractions of the window width: in a window 400 wide, an ordinary field gets 240
// and a field in the long Mapping and Scale lists gets 120.
constexpr float kWideItems = 0.6f;
constexpr float kDenseItems = 0.3f;
constexpr int kMaxColumns = 6;
constexpr int kMaxTreeDepth = 20;
constexpr int kMaxFlexLayer = 10;
constexpr int kQualityStep = 1;
constexpr int kQualityFastStep = 100;
// Three significant digits, so 0.12345 shows as 0.123. The camera format instead fixes two
// decimals, so 45.678 shows as 45.68.
constexpr const char* kFloatFormat = "%.3g";
constexpr const char* kCameraFormat = "%0.2f";

// A true result leaves a tree node open that the caller must close with ImGui::TreePop; after
// false the caller returns without popping.
bool Section(const char* label) {
  return SectionHeader(label, 0, kArrowScale);
}

void FloatField(const char* label, float* value) {
  ImGui::InputScalar(label, ImGuiDataType_Float, value, nullptr, nullptr, kFloatFormat);
}

// The limit is applied on every frame the field is drawn, not only after an edit, so a model that
// arrives with a value below `minimum` is raised as soon as its section is open. With a minimum of
// 1, a typed 0 becomes 1.
void IntField(const char* label, int* value, int minimum) {
  ImGui::InputScalar(label, ImGuiDataType_S32, value, &kQualityStep, &kQualityFastStep, "%d");
  *value = std::max(*value, minimum);
}

// A 32-bit integer field laid out like InputDoubleStepped, for the shadow-map size.
void ShadowSizeField(const char* label, int* value) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float h = ImGui::GetFrameHeight();
  const float s = style.ItemInnerSpacing.x;
  // Takes the two square buttons and their gaps out of the normal item width, so the whole row is
  // as wide as other fields. With an item width of 200, a frame height of 20 and a spacing of 4,
  // the input gets 200 - 2 * 24 = 152. The floor of 1 keeps the width positive in a very narrow
  // window, since ImGui reads a negative width as an alignment to the right edge.
  const float width = std::max(1.0f, std::trunc(ImGui::CalcItemWidth()) - 2 * (h + s));
  // Scopes the ids "##value", "-" and "+" to this field, so they cannot clash with the same ids
  // elsewhere in the window.
  ImGui::PushID(label);
  ImGui::SetNextItemWidth(width);
  if (ImGui::InputScalar("##value", ImGuiDataType_S32, value, nullptr, nullptr, "%d")) {
    *value = ShadowSizeTyped(*value);
  }
  // Pushed after the input, so that only the two buttons repeat while held down; each repeat takes
  // one more step.
  ImGui::PushItemFlag(ImGuiItemFlags_ButtonRepeat, true);
  ImGui::SameLine(0, s);
  if (ImGui::Button("-", ImVec2(h, h))) *value = ShadowSizeStepped(*value, -1);
  ImGui::SameLine(0, s);
  if (ImGui::Button("+", ImVec2(h, h))) *value = ShadowSizeStepped(*value, 1);
  ImGui::PopItemFlag();
  ImGui::SameLine(0, s);
  // Draws the label by hand, because the input was given a hidden one; the text stops before any
  // "##" id suffix.
  ImGui::TextUnformatted(label, ImGui::FindRenderedTextEnd(label));
  ImGui::PopID();
}

// A table of toggle buttons, one per flag, in `columns` columns.
template <typename Label>
void ToggleTable(const char* table_id, int columns, uint8_t* flags, int count, Label label) {
  // EndTable may be called only when BeginTable returned true, so a clipped table leaves here.
  if (!ImGui::BeginTable(table_id, columns)) return;
  // Measured before the first cell, while the table's whole width is the work area.
  const ImVec2 cell = TableCellSize(columns);
  for (int i = 0; i < count; ++i) {
    ImGui::TableNextColumn();
    // The index serves as the id, so two flags with the same label still act as separate buttons.
    ImGui::PushID(i);
    ToggleButton(label(i), flags[i], cell);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

void HeadlightSection(kvModel* m) {
  if (!Section("Headlight")) return;
  static const char* const kActive[] = {"Off", "On", "Auto"};
  // Combo stores the chosen index in the model, so the order of kActive fixes the values: Off is
  // 0, On is 1 and Auto is 2.
  ImGui::Combo("Active", &m->vis.headlight.active, kActive, IM_ARRAYSIZE(kActive));
  ImGui::ColorEdit3("Ambient", m->vis.headlight.ambient, ImGuiColorEditFlags_NoAlpha);
  ImGui::ColorEdit3("Diffuse", m->vis.headlight.diffuse, ImGuiColorEditFlags_NoAlpha);
  ImGui::ColorEdit3("Specular", m->vis.headlight.specular, ImGuiColorEditFlags_NoAlpha);
  ImGui::TreePop();
}

// The orthographic switch acts on the live camera and the model together, while the number fields
// edit only the model's defaults. Align then hands the model and the camera to
// kvv_defaultFreeCamera.
void FreeCameraSection(kvModel* m, kvvCamera* camera) {
  if (!Section("Free Camera")) return;
  int orthographic = camera->orthographic;
  const int lo = 0, hi = 1;
  // A two-position slider used as a switch: its format has no number in it, so it shows the word,
  // and NoInput stops a value from being typed.
  const bool changed = ImGui::SliderScalar("Orthographic", ImGuiDataType_S32, &orthographic, &lo,
                                           &hi, "Orthographic", ImGuiSliderFlags_NoInput);
  camera->orthographic = orthographic != 0 ? 1 : 0;
  // The model follows only when the slider moved; otherwise merely opening this section would
  // overwrite the model's setting with the camera's.
  if (changed) m->vis.global.orthographic = camera->orthographic;
  ImGui::InputScalar("FOV", ImGuiDataType_Float, &m->vis.global.fovy, nullptr, nullptr,
                     kCameraFormat);
  ImGui::InputScalarN("Center", ImGuiDataType_Double, m->stat.center, 3, nullptr, nullptr,
                      kCameraFormat);
  ImGui::InputScalar("Azimuth", ImGuiDataType_Float, &m->vis.global.azimuth, nullptr, nullptr,
                     kCameraFormat);
  ImGui::InputScalar("Elevation", ImGuiDataType_Float, &m->vis.global.elevation, nullptr, nullptr,
                     kCameraFormat);
  if (ImGui::Button("Align")) kvv_defaultFreeCamera(m, camera);
  ImGui::TreePop();
}

void GlobalSection(kvModel* m) {
  if (!Section("Global")) return;
  ImGui::InputScalar("Extent", ImGuiDataType_Double, &m->stat.extent, nullptr, nullptr, "%.3g");
  int& inertia = m->vis.global.ellipsoidinertia;
  const int lo = 0, hi = 1;
  // The format is chosen from the value before this frame's edit and holds no number, so the
  // slider shows the name of the current shape.
  ImGui::SliderScalar("Inertia", ImGuiDataType_S32, &inertia, &lo, &hi,
                      inertia != 0 ? "Ellipsoid" : "Box");
  // The button works on a bool copy, which is written back as exactly 0 or 1 on each frame.
  bool bv_active = m->vis.global.bvactive != 0;
  ToggleButton("BVH active", bv_active);
  m->vis.global.bvactive = bv_active ? 1 : 0;
  ImGui::TreePop();
}

void QualitySection(kvModel* m) {
  if (!Section("Quality")) return;
  ShadowSizeField("Shadow size", &m->vis.quality.shadowsize);
  // Zero is allowed for the offscreen samples, whereas the three counts below must stay at 1 or
  // more.
  IntField("Offsamples", &m->vis.quality.offsamples, 0);
  IntField("Slices", &m->vis.quality.numslices, 1);
  IntField("Stacks", &m->vis.quality.numstacks, 1);
  IntField("Quads", &m->vis.quality.numquads, 1);
  ImGui::TreePop();
}

void MappingSection(kvModel* m) {
  if (!Section("Mapping")) return;
  // Overrides the wider default set by visualization_gui until the pop below restores it.
  ImGui::PushItemWidth(kDenseItems * ImGui::GetWindowWidth());
  auto& map = m->vis.map;
  FloatField("Stiffness", &map.stiffness);
  FloatField("Rot stiffness", &map.stiffnessrot);
  FloatField("Force", &map.force);
  FloatField("Torque", &map.torque);
  FloatField("Alpha", &map.alpha);
  FloatField("Fog start", &map.fogstart);
  FloatField("Fog end", &map.fogend);
  FloatField("Z near", &map.znear);
  FloatField("Z far", &map.zfar);
  FloatField("Haze", &map.haze);
  FloatField("Shadow clip", &map.shadowclip);
  FloatField("Shadow scale", &map.shadowscale);
  ImGui::PopItemWidth();
  ImGui::TreePop();
}

void ScaleSection(kvModel* m) {
  if (!Section("Scale")) return;
  ImGui::PushItemWidth(kDenseItems * ImGui::GetWindowWidth());
  ImGui::InputScalar("All (meansize)", ImGuiDataType_Double, &m->stat.meansize, nullptr, nullptr,
                     "%0.3f");
  auto& scale = m->vis.scale;
  FloatField("Force width", &scale.forcewidth);
  FloatField("Contact width", &scale.contactwidth);
  FloatField("Contact height", &scale.contactheight);
  FloatField("Connect", &scale.connect);
  FloatField("Com", &scale.com);
  FloatField("Camera", &scale.camera);
  FloatField("Light", &scale.light);
  FloatField("Select point", &scale.selectpoint);
  FloatField("Joint length", &scale.jointlength);
  FloatField("Joint width", &scale.jointwidth);
  FloatField("Actuator length", &scale.actuatorlength);
  FloatField("Actuator width", &scale.actuatorwidth);
  FloatField("Frame length", &scale.framelength);
  FloatField("Frame width", &scale.framewidth);
  FloatField("Constraint", &scale.constraint);
  FloatField("Slider-crank", &scale.slidercrank);
  ImGui::PopItemWidth();
  ImGui::TreePop();
}

void ColorsNode(kvModel* m) {
  if (!ImGui::TreeNodeEx("Colors", 0)) return;
  auto& c = m->vis.rgba;
  // Each entry points at an RGBA array inside the model, so ColorEdit4 changes the model directly,
  // alpha included. The open node's id keeps labels such as "Force" and "Camera" apart from the
  // same labels in other sections.
  const std::pair<const char*, float*> colours[] = {
      {"Fog", c.fog},
      {"Haze", c.haze},
      {"Force", c.force},
      {"Inertia", c.inertia},
      {"Joint", c.joint},
      {"Actuator", c.actuator},
      {"Act. Negative", c.actnegative},
      {"Act. Positive", c.actpositive},
      {"Center of Mass", c.com},
      {"Camera", c.camera},
      {"Light", c.light},
      {"Select Point", c.selectpoint},
      {"Auto Connect", c.connect},
      {"Contact Point", c.contactpoint},
      {"Contact Force", c.contactforce},
      {"Contact Friction", c.contactfriction},
      {"Contact Torque", c.contacttorque},
      {"Contact Gap", c.contactgap},
      {"Range Finder", c.rangefinder},
      {"Constraint", c.constraint},
      {"Slider Crank", c.slidercrank},
      {"Crank Broken", c.crankbroken},
      {"Frustum", c.frustum},
      {"Bounding Vol.", c.bv},
      {"BV Active", c.bvactive},
  };
  for (const auto& [label, rgba] : colours) ImGui::ColorEdit4(label, rgba);
  ImGui::TreePop();
}

}  // namespace

// Only the lower bound is enforced: 3 becomes 8, while 1000 stays as typed and need not be a
// preferred number.
int ShadowSizeTyped(int typed) {
  return std::max(typed, kMinShadowSize);
}

int ShadowSizeStepped(int value, int direction) {
  // The default limits are passed to the stepping, so the floor of 8 is applied here to its
  // result.
  return std::max(kMinShadowSize, StepPreferredInt(DoubleFieldLimits{}, value, direction));
}

void visualization_gui(kvModel* m, kvvOption* opt, kvvCamera* camera, float /*min_width*/) {
  ImGui::PushItemWidth(kWideItems * ImGui::GetWindowWidth());
  // SliderScalar takes its bounds by pointer, so they need named variables of the same type as the
  // value.
  const int zero = 0, max_depth = kMaxTreeDepth, max_layer = kMaxFlexLayer;
  ImGui::SliderScalar("Tree depth", ImGuiDataType_S32, &opt->bvh_depth, &zero, &max_depth, "%d");
  ImGui::SliderScalar("Flex layer", ImGuiDataType_S32, &opt->flex_layer, &zero, &max_layer, "%d");
  HeadlightSection(m);
  FreeCameraSection(m, camera);
  GlobalSection(m);
  QualitySection(m);
  MappingSection(m);
  ScaleSection(m);
  ColorsNode(m);
  ImGui::PopItemWidth();
}

void rendering_gui(const kvModel* /*model*/, kvvOption* opt, RenderFlagArray* render_flags,
                   float min_width) {
  // Computed once, so both tables use the same number of columns.
  const int columns = ToggleColumnCount(min_width, kMaxColumns);
  if (ImGui::TreeNodeEx("Model Elements", ImGuiTreeNodeFlags_DefaultOpen)) {
    // The index i selects both the flag byte and its name, so the order of opt->flags must match
    // that of kvVISSTRING.
    ToggleTable("##ModelElementsTable", columns, opt->flags, kvNVISFLAG,
                [](int i) { return kvVISSTRING[i][0]; });
    ImGui::TreePop();
  }
  if (ImGui::TreeNodeEx("Render Flags", ImGuiTreeNodeFlags_DefaultOpen)) {
    ToggleTable("##RenderFlagsTable", columns, render_flags->data(), kvNRNDFLAG,
                [](int i) { return kvRNDSTRING[i][0]; });
    ImGui::TreePop();
  }
}

void groups_gui(const kvModel* /*model*/, kvvOption* opt, float min_width) {
  const int columns = GroupColumnCount(PanelWidth(), min_width);
  const std::pair<const char*, uint8_t*> kinds[] = {
      {"Geoms", opt->geomgroup},     {"Sites", opt->sitegroup},         {"Joints", opt->jointgroup},
      {"Tendons", opt->tendongroup}, {"Actuators", opt->actuatorgroup}, {"Flexes", opt->flexgroup},
      {"Skins", opt->skingroup},
  };
  for (const auto& [label, flags] : kinds) {
    // A closed kind pushed no tree node, so it is skipped without a TreePop.
    if (!ImGui::TreeNodeEx(label, ImGuiTreeNodeFlags_DefaultOpen)) continue;
    const std::string table = std::string("##") + label;
    // One buffer serves all buttons of a kind: each call overwrites it, so a label is valid only
    // until the next one is made. Group 2 of "Geoms" reads "Geoms 2".
    char text[64];
    ToggleTable(table.c_str(), columns, flags, kvNGROUP, [&](int g) {
      std::snprintf(text, sizeof text, "%s %d", label, g);
      return text;
    });
    ImGui::TreePop();
  }
}

}  // namespace kinevo::studio
