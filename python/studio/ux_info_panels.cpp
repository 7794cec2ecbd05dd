// ux: the joint, control and info panels and the sensor, convergence and counts plots.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <utility>

#include <kinevo/python/interpreter_lock.h>
#include <kinevo/python/kv_wrapper.h>

#include "platform/plot/plot.h"

#include "python/studio/engine_args.h"
#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/info_panel.h"
#include "studio/ux/joint_control_panels.h"
#include "studio/ux/plot_panels.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using Model = KvWrapper<kvModel_>;
using Data = KvWrapper<kvData_>;
using VisOption = KvWrapper<kvvOption_>;

// The plot size of the solver charts: the available width, the default height.
const ImVec2 kChartSize(-1, 0);

// The engine structures behind the arguments, checked to belong together.
std::pair<const kvModel*, kvData*> ModelAndData(const Model* model, const Data* data) {
  // The wrappers are unpacked to raw engine pointers here, while the interpreter lock is held,
  // because the panel calls later run without it and must not touch Python objects.
  const kvModel* m = RequireCast(model, "the model").get();
  kvData* d = RequireCast(data, "the data").get();
  // No result is read from this check, so a pair that does not fit can stop the call only by
  // throwing. It has to stay ahead of the return, since the callers use both pointers without
  // looking at them again.
  RequireDataFitsModel(m, d);
  return {m, d};
}

// The arguments are resolved first, then the frame guard is made, then the panel is drawn with the
// lock released. A bad argument therefore ends the call before the guard exists.
void JointsGui(const Model* model, const Data* data, const VisOption* vis_options) {
  auto [m, d] = ModelAndData(model, data);
  const kvvOption* opt = RequireCast(vis_options, "the visual options").get();
  // The guard needs a name: it then lives until the function ends and spans the panel call, while
  // an unnamed temporary would be destroyed before anything is drawn.
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::joints_gui(m, d, opt); });
}

void ControlsGui(const Model* model, const Data* data, const VisOption* vis_options) {
  auto [m, d] = ModelAndData(model, data);
  const kvvOption* opt = RequireCast(vis_options, "the visual options").get();
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::controls_gui(m, d, opt); });
}

// The plots need the plot layer's context as well as a frame.
void RequirePlotContext() {
  // The binding library turns this exception into a Python RuntimeError.
  if (!ImPlot::GetCurrentContext()) throw std::runtime_error("No current ImPlot context.");
}

void SensorGui(const Model* model, const Data* data) {
  auto [m, d] = ModelAndData(model, data);
  const DrawingInFrame drawing;
  // This runs after the guard is made and before the lock is released. When it throws, the guard
  // is destroyed on the way out and no plot call has been made.
  RequirePlotContext();
  WithoutGil([&] { kinevo::studio::sensor_gui(m, d); });
}

void ConvergenceGui(const Model* model, const Data* data) {
  auto [m, d] = ModelAndData(model, data);
  const DrawingInFrame drawing;
  RequirePlotContext();
  WithoutGil([&] { kinevo::studio::convergence_gui(m, d, kChartSize); });
}

void CountsGui(const Model* model, const Data* data) {
  auto [m, d] = ModelAndData(model, data);
  const DrawingInFrame drawing;
  RequirePlotContext();
  WithoutGil([&] { kinevo::studio::counts_gui(m, d, kChartSize); });
}

// The fps and gpu_ms values come from the caller and are passed on as given; nothing is measured
// here. This panel makes no plot context check, unlike the three plots above.
void InfoGui(const Model* model, const Data* data, bool paused, float fps, float gpu_ms) {
  auto [m, d] = ModelAndData(model, data);
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::info_gui(m, d, paused, fps, gpu_ms, nullptr); });
}

}  // namespace

// None converts to a null pointer for these pointer parameters, so it gets through the binding and
// reaches RequireCast, which is given the argument's description for that reason.
void RegisterUxJointControlPanels(py::module_& m) {
  m.def("controls_gui", &ControlsGui, py::arg("model"), py::arg("data"), py::arg("vis_options"),
        "Render the actuator controls UI.");
  m.def("joints_gui", &JointsGui, py::arg("model"), py::arg("data"), py::arg("vis_options"),
        "Render the joints UI.");
  m.def("sensor_gui", &SensorGui, py::arg("model"), py::arg("data"),
        "Render the sensor data plot.");
}

void RegisterUxSolverInfoPanels(py::module_& m) {
  m.def("convergence_gui", &ConvergenceGui, py::arg("model"), py::arg("data"),
        "Render the solver convergence chart.");
  m.def("counts_gui", &CountsGui, py::arg("model"), py::arg("data"),
        "Render the solver counts chart.");
  // Leaving out gpu_ms, as in info_gui(model, data, True, 60.0), reaches InfoGui as 0.
  m.def("info_gui", &InfoGui, py::arg("model"), py::arg("data"), py::arg("paused"), py::arg("fps"),
        py::arg("gpu_ms") = 0.0f, "Render the simulation info UI.");
}

}  // namespace kinevo::python::studio
