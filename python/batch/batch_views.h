// Batch members that expose results without copying: numpy views over engine memory whose base
// is the Python Batch object, so a view keeps the engine batch alive.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "python/batch/batch.h"

namespace kinevo::python {

pybind11::object StateView(pybind11::object self);
pybind11::object WarningView(pybind11::object self);
pybind11::object StatusView(pybind11::object self);
pybind11::object OutputView(pybind11::object self, const std::string& name);
pybind11::object ExpandView(pybind11::object self, const std::string& name);
pybind11::object ExpandedView(pybind11::object self, const std::string& name);
pybind11::tuple StateComponent(Batch& batch, int component);
pybind11::str SimulationError(Batch& batch, int sim);

}  // namespace kinevo::python
