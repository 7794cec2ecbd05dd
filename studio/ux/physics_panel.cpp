/*
 * Draws the physics options as four combos and five collapsible sections that edit one kvOption in
 * place. physics_gui picks that struct and hands it to each section function, and the sections
 * pass its fields on to small helpers that join one widget to its limits. These functions keep no
 * state of their own: every draw reads the struct again, so a change made elsewhere shows in the
 * next draw. Flag words are edited bit by bit through BitToggle, while viscous posing changes two
 * flags and the viscosity together through SetViscousPosing.
 */
#include "studio/ux/physics_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "studio/ux/panel_widgets.h"

namespace kinevo::studio {
namespace {

constexpr int kPhysicsColumnsMax = 6;
// Share of the window's width given to a field; the rest leaves room for the label, which ImGui
// draws to the right of it.
constexpr float kItemWidth = 0.6f;
constexpr float kArrowScale = 0.55f;
// FlagsSection indexes the engine's name tables up to these two counts, so neither may exceed the
// length of its table.
constexpr int kDisableFlagsShown = 20;
constexpr int kEnableFlagsShown = 8;
constexpr int kActuatorGroups = 6;
constexpr const char* kNumberFormat = "%.3g";

// The position of a name in these lists is the value stored in the option, so the order must match
// the engine's numbering: picking "implicit" stores 2.
constexpr const char* kIntegrators[] = {"Euler", "RK4", "implicit", "implicitfast", "discrete"};
constexpr const char* kCones[] = {"Pyramidal", "Elliptic"};
constexpr const char* kJacobians[] = {"Dense", "Sparse", "Auto"};
constexpr const char* kSolvers[] = {"PGS", "CG", "Newton"};

template <size_t N>
void OptionCombo(const char* label, int* value, const char* const (&items)[N]) {
  ImGui::Combo(label, value, items, static_cast<int>(N));
}

// An integer field with step buttons (no fast step when `fast_step` is 0), clamped after editing.
void IntOption(const char* label, int* value, int fast_step, const IntOptionLimits& limits) {
  const int step = 1;
  // The clamp that follows runs on every draw, not just after an edit: with kIterationLimits, a
  // loaded value of 5000 becomes 1000 as soon as its section is drawn open.
  ImGui::InputScalar(label, ImGuiDataType_S32, value, &step, fast_step > 0 ? &fast_step : nullptr,
                     "%d");
  *value = ClampIntOption(*value, limits);
}

// Doubles without step buttons.
void DoubleOption(const char* label, double* values, int count, const char* format) {
  ImGui::InputScalarN(label, ImGuiDataType_Double, values, count, nullptr, nullptr, format);
}

// Like IntOption, this corrects the value on every draw, so a negative number typed or loaded
// becomes 0.
void NonNegativeOption(const char* label, double* value) {
  ImGui::InputScalar(label, ImGuiDataType_Double, value, nullptr, nullptr, kNumberFormat);
  if (*value < 0) *value = 0;
}

DoubleFieldLimits Limits(std::optional<double> maximum, std::optional<double> zero_threshold) {
  DoubleFieldLimits limits;
  limits.minimum = 0.0;
  limits.maximum = maximum;
  limits.format = kNumberFormat;
  limits.zero_threshold = zero_threshold;
  return limits;
}

// A toggle per bit; `on_when_set` tells whether a set bit shows as on.
void BitToggle(const char* label, int* bits, int bit, bool on_when_set, const ImVec2& size) {
  const int mask = 1 << bit;
  // Comparing with on_when_set inverts the display for disable words. With bit 3 clear and
  // on_when_set false the button shows as on; a press then sets mask 8 and the next draw shows it
  // off. ToggleButton flips only the local copy, so the XOR is what changes the option.
  bool on = ((*bits & mask) != 0) == on_when_set;
  if (ToggleButton(label, on, size)) *bits ^= mask;
}

// An equal share of the panel less the frame padding on both sides: 300 pixels in 2 columns with a
// padding of 4 gives 150 - 8 = 142.
ImVec2 CellSize(int columns) {
  return ImVec2(PanelWidth() / columns - 2 * ImGui::GetStyle().FramePadding.x, 0);
}

void AlgorithmicSection(kvOption& o) {
  if (!SectionHeader("Algorithmic Parameters", ImGuiTreeNodeFlags_DefaultOpen, kArrowScale)) {
    return;
  }
  InputDoubleStepped("Timestep", &o.timestep, Limits(1.0, std::nullopt));
  IntOption("Iterations", &o.iterations, 10, kIterationLimits);
  // The second limit is the zero threshold: stepping down from 1e-10 gives 0, and stepping up from
  // 0 gives 1e-10 again. Timestep has none, so its buttons do not jump to 0.
  InputDoubleStepped("Tolerance", &o.tolerance, Limits(1.0, 1e-10));
  IntOption("LS Iter", &o.ls_iterations, 0, kLineSearchIterationLimits);
  InputDoubleStepped("LS Tol", &o.ls_tolerance, Limits(0.1, 1e-4));
  IntOption("Noslip Iter", &o.noslip_iterations, 100, kNoslipIterationLimits);
  InputDoubleStepped("Noslip Tol", &o.noslip_tolerance, Limits(1.0, 1e-8));
  IntOption("CCD Iter", &o.ccd_iterations, 100, kCcdIterationLimits);
  InputDoubleStepped("CCD Tol", &o.ccd_tolerance, Limits(1.0, 1e-8));
  InputDoubleStepped("Sleep Tol", &o.sleep_tolerance, Limits(1.0, 1e-6));
  IntOption("SDF Iter", &o.sdf_iterations, 10, kSdfIterationLimits);
  IntOption("SDF Init", &o.sdf_initpoints, 10, kSdfInitPointLimits);
  ImGui::TreePop();
}

void PhysicalSection(kvOption& o) {
  if (!SectionHeader("Physical Parameters", 0, kArrowScale)) return;
  // A local copy, because the state is derived from several fields. SetViscousPosing must run only
  // on a press; calling it on every draw would add the viscosity again each time.
  bool posing = ViscousPosing(o);
  if (ToggleButton("Viscous posing mode", posing)) SetViscousPosing(o, posing);
  ImGui::SetItemTooltip("%s",
                        "Disable gravity and passive springs,\nadd viscosity for easier posing.");
  ImGui::Spacing();
  DoubleOption("Gravity", o.gravity, 3, kNumberFormat);
  DoubleOption("Wind", o.wind, 3, kNumberFormat);
  DoubleOption("Magnetic", o.magnetic, 3, kNumberFormat);
  NonNegativeOption("Density", &o.density);
  NonNegativeOption("Viscosity", &o.viscosity);
  DoubleFieldLimits imp_ratio;
  imp_ratio.minimum = 0.0;
  imp_ratio.format = kNumberFormat;
  InputDoubleStepped("Imp Ratio", &o.impratio, imp_ratio);
  ImGui::TreePop();
}

void FlagsSection(kvOption& o, int columns) {
  if (!SectionHeader("Flags", ImGuiTreeNodeFlags_DefaultOpen, kArrowScale)) return;
  // EndTable may be called only when BeginTable returned true, while TreePop is due whenever the
  // header is open, so it stays outside this block.
  if (ImGui::BeginTable("##PhysicsFlagsTable", columns)) {
    const ImVec2 size = CellSize(columns);
    for (int bit = 0; bit < kDisableFlagsShown; ++bit) {
      ImGui::TableNextColumn();
      BitToggle(kvDISABLESTRING[bit], &o.disableflags, bit, false, size);
    }
    for (int bit = 0; bit < kEnableFlagsShown; ++bit) {
      ImGui::TableNextColumn();
      BitToggle(kvENABLESTRING[bit], &o.enableflags, bit, true, size);
    }
    ImGui::EndTable();
  }
  ImGui::TreePop();
}

void ContactOverrideSection(kvOption& o) {
  if (!SectionHeader("Contact Override", 0, kArrowScale)) return;
  NonNegativeOption("Margin", &o.o_margin);
  // The counts here must not exceed the lengths of the option arrays, since the widget writes that
  // many doubles through the pointer.
  DoubleOption("Sol Imp", o.o_solimp, 5, "%0.3f");
  DoubleOption("Sol Ref", o.o_solref, 2, "%0.3f");
  DoubleOption("Friction", o.o_friction, 5, "%.3f");
  ImGui::TreePop();
}

void ActuatorGroupsSection(kvOption& o, int columns) {
  if (!SectionHeader("Actuator Groups", 0, kArrowScale)) return;
  if (ImGui::BeginTable("##ActuatorGroupsTable", columns)) {
    const ImVec2 size = CellSize(columns);
    for (int group = 0; group < kActuatorGroups; ++group) {
      ImGui::TableNextColumn();
      char label[64];
      // The group number also keeps the labels distinct, which ImGui needs to tell the buttons
      // apart.
      std::snprintf(label, sizeof(label), "Act Group %d", group);
      BitToggle(label, &o.disableactuator, group, false, size);
    }
    ImGui::EndTable();
  }
  ImGui::TreePop();
}

}  // namespace

int ClampIntOption(int value, const IntOptionLimits& limits) {
  return std::clamp(value, limits.minimum, limits.maximum);
}

// The state is read from the options and not stored, so values set by hand count too: both flags
// with a viscosity of 12 read as on.
bool ViscousPosing(const kvOption& opt) {
  return (opt.disableflags & kViscousPosingFlags) == kViscousPosingFlags &&
         opt.viscosity >= kViscousPosingViscosity;
}

void SetViscousPosing(kvOption& opt, bool on) {
  if (on) {
    opt.disableflags |= kViscousPosingFlags;
    // Added and not assigned, so that the user's own viscosity survives: 0.5 becomes 10.5 when
    // turned on and 0.5 again when turned off.
    opt.viscosity += kViscousPosingViscosity;
  } else {
    opt.disableflags &= ~kViscousPosingFlags;
    opt.viscosity = std::max(0.0, opt.viscosity - kViscousPosingViscosity);
  }
}

void physics_gui(kvModel* m, kvSpec* spec, float min_width) {
  if (m == nullptr) return;
  // A reference, so that all edits below land directly in the chosen struct.
  kvOption& o = spec != nullptr ? spec->option : m->opt;
  const int columns = PanelColumnCount(PanelWidth(), min_width, kPhysicsColumnsMax);
  ImGui::PushItemWidth(kItemWidth * ImGui::GetWindowWidth());
  OptionCombo("Integrator", &o.integrator, kIntegrators);
  OptionCombo("Cone", &o.cone, kCones);
  OptionCombo("Jacobian", &o.jacobian, kJacobians);
  OptionCombo("Solver", &o.solver, kSolvers);
  AlgorithmicSection(o);
  PhysicalSection(o);
  FlagsSection(o, columns);
  ContactOverrideSection(o);
  ActuatorGroupsSection(o, columns);
  ImGui::PopItemWidth();
  // Runs without checking for an edit, so with a spec any change made directly to the model's
  // options is overwritten here.
  if (spec != nullptr) m->opt = spec->option;
}

}  // namespace kinevo::studio
