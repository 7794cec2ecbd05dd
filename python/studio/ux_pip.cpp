// ux: picture in picture.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/pip.h"

namespace py = pybind11;

namespace kinevo::python::studio {

void RegisterUxPip(py::module_& m) {
  using kinevo::studio::PipSource;
  using kinevo::studio::PipState;

  py::class_<PipSource>(m, "PipSource")
      .def(py::init([](std::string name, uint64_t texture, float aspect_ratio) {
             return PipSource{std::move(name), texture, aspect_ratio};
           }),
           py::arg("name") = "", py::arg("texture") = 0, py::arg("aspect_ratio") = 1.0f)
      .def_readwrite("name", &PipSource::name)
      .def_readwrite("texture", &PipSource::texture)
      .def_readwrite("aspect_ratio", &PipSource::aspect_ratio);

  py::class_<PipState>(m, "PipState")
      .def(py::init<>())
      .def_readwrite("camera", &PipState::camera)
      .def_readwrite("texture", &PipState::texture);

  m.def(
      "pip_gui",
      [](std::vector<PipSource> sources, std::vector<PipState> pips) {
        if (!sources.empty()) {
          RequireImGuiFrame();
          py::gil_scoped_release release;
          kinevo::studio::pip_gui(sources, &pips);
        }
        return pips;
      },
      py::arg("sources"), py::arg("pips"));
}

}  // namespace kinevo::python::studio
