// Registration functions of the ux submodule, one per area. InitUxSubmodule calls them in the
// submodule's registration order.
#pragma once

#include <pybind11/pybind11.h>

namespace kinevo::python::studio {

// RenderFlags, the module docstring, GuiTheme and UxState (python/studio/ux_types.cpp).
void RegisterUxTypes(pybind11::module_& m);
// setup_theme, set_imgui_context, set_implot_context, unwind_imgui_frame
// (python/studio/ux_context.cpp).
void RegisterUxContext(pybind11::module_& m);
// step_control_gui (python/studio/ux_simulation.cpp).
void RegisterUxStepControl(pybind11::module_& m);
// simulation_gui, timeline_scrubber_gui (python/studio/ux_simulation.cpp).
void RegisterUxSimulation(pybind11::module_& m);
// set_speed_index (python/studio/ux_simulation.cpp).
void RegisterUxSpeedIndex(pybind11::module_& m);
// physics_gui (python/studio/ux_state_panels.cpp).
void RegisterUxPhysics(pybind11::module_& m);
// state_gui, watch_gui (python/studio/ux_state_panels.cpp).
void RegisterUxStatePanels(pybind11::module_& m);
// noise_gui (python/studio/ux_simulation.cpp).
void RegisterUxNoise(pybind11::module_& m);
// reset_history, record_history, load_history_frame (python/studio/ux_history.cpp).
void RegisterUxHistory(pybind11::module_& m);
// theme_select_gui, theme_menu_gui and the settings file functions (python/studio/ux_settings.cpp).
void RegisterUxSettings(pybind11::module_& m);
// The Studio Console's functions and ConsoleCounts (python/studio/ux_console.cpp).
void RegisterUxConsole(pybind11::module_& m);
// MIN_FLY_SPEED (python/studio/ux_types.cpp).
void RegisterUxFlySpeed(pybind11::module_& m);
// label_selection_gui, frame_selection_gui, camera_selection_gui, view_gizmo_gui, set_camera
// (python/studio/ux_selection.cpp).
void RegisterUxSelection(pybind11::module_& m);
// controls_gui, joints_gui, sensor_gui (python/studio/ux_info_panels.cpp).
void RegisterUxJointControlPanels(pybind11::module_& m);
// convergence_gui, counts_gui, info_gui (python/studio/ux_info_panels.cpp).
void RegisterUxSolverInfoPanels(pybind11::module_& m);
// FREE_CAMERA_IDX, TUMBLE_CAMERA_IDX, TRACKING_CAMERA_IDX (python/studio/ux_selection.cpp).
void RegisterUxCameraIndices(pybind11::module_& m);
// CameraMotion, exported into the module, and MoveCamera (python/studio/ux_camera.cpp).
void RegisterUxCameraMotion(pybind11::module_& m);
// move_camera_with_mouse, move_camera_with_keys, InitPerturb, MovePerturb, PickResult, Pick,
// camera_to_string (python/studio/ux_camera.cpp).
void RegisterUxInteraction(pybind11::module_& m);
// configure_docking_layout (python/studio/ux_layout.cpp).
void RegisterUxDockingLayout(pybind11::module_& m);
// rendering_gui, groups_gui, visualization_gui (python/studio/ux_view_panels.cpp).
void RegisterUxViewPanels(pybind11::module_& m);
// PipSource, PipState, pip_gui (python/studio/ux_pip.cpp).
void RegisterUxPip(pybind11::module_& m);

}  // namespace kinevo::python::studio
