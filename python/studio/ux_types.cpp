// The value types of the ux submodule: RenderFlags, GuiTheme and UxState, and MIN_FLY_SPEED.
#include <array>
#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "python/studio/ux_registration.h"
#include "python/studio/ux_render_flags.h"
#include "python/studio/ux_text.h"
#include "studio/ux/gui_theme.h"
#include "studio/ux/ux_state.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using kinevo::studio::GuiTheme;
using kinevo::studio::UxState;

// Kept as a float and widened when it is exported, so Python sees about 0.00100000005 rather than
// its own 0.001.
constexpr float kMinFlySpeed = 0.001f;

// The setter guards the property on the Python side; C++ code that writes the member through a
// pointer, as the step control panel can, does not pass through it.
void SetUxSpeedIndex(UxState& ux, int32_t index) {
  // The count itself is already out of range: with 10 speeds, 9 is accepted and 10 is refused. A
  // refused index throws before the assignment, so the old value stays.
  if (index < 0 || index >= kinevo::studio::kSpeedCount) {
    throw py::value_error("speed_index must lie in 0 to " +
                          std::to_string(kinevo::studio::kSpeedCount - 1) + ", got " +
                          std::to_string(index));
  }
  ux.speed_index = index;
}

}  // namespace

// This has to run before the functions that use these types are registered. Default arguments are
// converted when a function is defined, so load_theme's default theme needs GuiTheme to be known
// by then.
void RegisterUxTypes(py::module_& m) {
  // Reading flags gives Python a new list, so changing one element of it does not reach the
  // record. To switch a flag, read the list, change it and assign all twelve values back.
  py::class_<RenderFlags>(m, "RenderFlags")
      .def(py::init<>())
      .def_readwrite("flags", &RenderFlags::flags);

  m.doc() = "Kinevo platform UX components.";

  {
    // Like every type of ux, the enumeration has no docstring, not even the generated list of its
    // members.
    py::options no_member_list;
    // The option lasts until the end of the enclosing block, which is there to keep it from
    // affecting the classes registered afterwards.
    no_member_list.disable_enum_members_docstring();
    py::enum_<GuiTheme>(m, "GuiTheme")
        .value("LIGHT", GuiTheme::LIGHT)
        .value("DARK", GuiTheme::DARK)
        .value("CLASSIC", GuiTheme::CLASSIC);
  }

  // The timeline itself is not exposed; three of its values appear as properties of UxState. The
  // history size and index go through setter functions, while the head time is written directly.
  py::class_<UxState>(m, "UxState")
      .def(py::init<>())
      // The speed index selects one of the speed labels; the panels index them with it.
      .def_property(
          "speed_index", [](const UxState& ux) { return ux.speed_index; }, &SetUxSpeedIndex)
      .def_readwrite("state", &UxState::state)
      .def_readwrite("state_sig", &UxState::state_sig)
      .def_readwrite("watch_field_index", &UxState::watch_field_index)
      .def_readwrite("camera_index", &UxState::camera_index)
      .def_readwrite("key_idx", &UxState::key_idx)
      .def_readwrite("nthread", &UxState::nthread)
      .def_readwrite("update_threadpool", &UxState::update_threadpool)
      .def_property(
          "sim_head_time", [](const UxState& ux) { return ux.timeline.sim_head_time; },
          [](UxState& ux, double time) { ux.timeline.sim_head_time = time; })
      .def_property(
          "history_size", [](const UxState& ux) { return ux.timeline.history_size; },
          [](UxState& ux, int32_t size) { kinevo::studio::SetHistorySize(ux.timeline, size); })
      .def_property(
          "history_index", [](const UxState& ux) { return ux.timeline.history_index; },
          [](UxState& ux, int32_t index) { kinevo::studio::SetHistoryIndex(ux.timeline, index); })
      .def_property(
          "watch_field_name",
          [](const UxState& ux) { return py::str(kinevo::studio::GetWatchFieldName(ux)); },
          [](UxState& ux, const std::string& name) {
            // The check comes first, so a refused name leaves the old one in place and the getter,
            // which builds a str, does not fail later.
            RequireUtf8Text(name, "watch_field_name");
            kinevo::studio::SetWatchFieldName(ux, name);
          });
}

void RegisterUxFlySpeed(py::module_& m) {
  m.attr("MIN_FLY_SPEED") = static_cast<double>(kMinFlySpeed);
}

}  // namespace kinevo::python::studio
