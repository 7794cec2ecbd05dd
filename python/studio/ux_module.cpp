// kinevo._studio.ux: the Studio interface for Python. Each area registers its classes and
// functions from its own file; the calls below keep the submodule's registration order, so that
// every type is registered before the first function that uses it.
#include <pybind11/pybind11.h>

#include "python/studio/submodules.h"
#include "python/studio/ux_registration.h"

namespace kinevo::python {

void InitUxSubmodule(pybind11::module_& m) {
  ImportStructs();
  // RenderFlags, the docstring, GuiTheme, UxState.
  studio::RegisterUxTypes(m);
  // Theme, context and layout functions.
  studio::RegisterUxContext(m);
  studio::RegisterUxDockingLayout(m);
  // Simulation and history functions.
  studio::RegisterUxStepControl(m);
  studio::RegisterUxHistory(m);
  studio::RegisterUxSimulation(m);
  // Theme selection and settings functions.
  studio::RegisterUxSettings(m);
  // Panels: the selection combos, the view gizmo and set_camera first.
  studio::RegisterUxSelection(m);
  studio::RegisterUxSpeedIndex(m);
  studio::RegisterUxPhysics(m);
  // rendering_gui, groups_gui and visualization_gui follow physics_gui.
  studio::RegisterUxViewPanels(m);
  // controls_gui, joints_gui and sensor_gui follow visualization_gui.
  studio::RegisterUxJointControlPanels(m);
  // noise_gui follows the state and watch panels.
  studio::RegisterUxStatePanels(m);
  studio::RegisterUxNoise(m);
  // convergence_gui, counts_gui, info_gui.
  studio::RegisterUxSolverInfoPanels(m);
  // Console.
  studio::RegisterUxConsole(m);
  // Camera index constants.
  studio::RegisterUxCameraIndices(m);
  // CameraMotion and MoveCamera.
  studio::RegisterUxCameraMotion(m);
  studio::RegisterUxFlySpeed(m);
  // Camera motion with mouse and keys, perturbation and picking.
  studio::RegisterUxInteraction(m);
  // Picture in picture.
  studio::RegisterUxPip(m);
}

}  // namespace kinevo::python
