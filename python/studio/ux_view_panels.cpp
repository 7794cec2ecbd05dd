// ux: the visualisation, rendering and visibility-group panels.
#include <pybind11/pybind11.h>

#include <kinevo/python/interpreter_lock.h>
#include <kinevo/python/kv_wrapper.h>

#include "python/studio/engine_args.h"
#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "python/studio/ux_render_flags.h"
#include "studio/ux/view_panels.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using Model = KvWrapper<kvModel_>;
using Camera = KvWrapper<kvvCamera_>;
using VisOption = KvWrapper<kvvOption_>;

void RenderingGui(const Model* model, const VisOption* vis_options, RenderFlags* render_flags) {
  // The wrappers are unpacked while the interpreter lock is still held; only the raw pointers and
  // the flags reference are used in the unlocked block.
  const kvModel* m = RequireCast(model, "the model").get();
  kvvOption* opt = RequireCast(vis_options, "the visual options").get();
  RenderFlags& flags = RequireCast(render_flags, "the RenderFlags");
  // Declared outside the unlocked block, so it is built before the interpreter lock is released
  // and destroyed after WithoutGil has returned.
  const DrawingInFrame drawing;
  WithoutGil([&] {
    // The panel works on a local array, and flags.flags is assigned only once rendering_gui has
    // returned. If the panel throws, the caller's flags keep their old values.
    kinevo::studio::RenderFlagArray copy = flags.flags;
    kinevo::studio::rendering_gui(m, opt, &copy, kinevo::studio::kDefaultPanelMinWidth);
    flags.flags = copy;
  });
}

void GroupsGui(const Model* model, const VisOption* vis_options, float min_width) {
  const kvModel* m = RequireCast(model, "the model").get();
  // The wrapper is const but get() gives a mutable kvvOption, which the panel can edit through
  // this pointer.
  kvvOption* opt = RequireCast(vis_options, "the visual options").get();
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::groups_gui(m, opt, min_width); });
}

void VisualizationGui(const Model* model, const VisOption* vis_options, const Camera* camera,
                      float min_width) {
  // Unlike in the other two panels, the model pointer is mutable here too.
  kvModel* m = RequireCast(model, "the model").get();
  kvvOption* opt = RequireCast(vis_options, "the visual options").get();
  kvvCamera* cam = RequireCast(camera, "the camera").get();
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::visualization_gui(m, opt, cam, min_width); });
}

}  // namespace

void RegisterUxViewPanels(py::module_& m) {
  m.def("rendering_gui", &RenderingGui, py::arg("model"), py::arg("vis_options"),
        py::arg("render_flags"),
        "Render the rendering settings UI. Modifies render_flags in place.");
  // pybind11 converts the default width once, at registration, so later calls without min_width
  // reuse that value.
  m.def("groups_gui", &GroupsGui, py::arg("model"), py::arg("vis_options"),
        py::arg("min_width") = kinevo::studio::kDefaultPanelMinWidth,
        "Render the visibility groups UI.");
  m.def("visualization_gui", &VisualizationGui, py::arg("model"), py::arg("vis_options"),
        py::arg("camera"), py::arg("min_width") = kinevo::studio::kDefaultPanelMinWidth,
        "Render the visualization settings UI.");
}

}  // namespace kinevo::python::studio
