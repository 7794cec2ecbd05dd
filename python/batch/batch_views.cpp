/*
 * Wraps memory that the engine returns in numpy arrays, with the simulation as the first axis and
 * byte strides computed here in row-major order. NamedView serves the three lookups by name and
 * yields raw bytes, while the state, warning and status views have fixed element types.
 * StateComponent and SimulationError return plain Python values instead of views.
 */
#include "python/batch/batch_views.h"

#include <cstdint>
#include <cstring>

#include <pybind11/numpy.h>

#include "python/batch/array_args.h"
#include "python/batch/engine_error_trap.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

using NamedArrayFunction = void* (*)(kvBatch*, const char*, int*, int*);

kvBatch* HandleOf(py::handle self) {
  return self.cast<Batch&>().handle();
}

// One row of a*b bytes per simulation, or None when the engine has nothing under `name`.
py::object NamedView(py::object self, const std::string& name, NamedArrayFunction function) {
  kvBatch* batch = HandleOf(self);
  int a = 0;
  int b = 0;
  void* data = TrapEngineErrorsUnlocked(function, batch, name.c_str(), &a, &b);
  if (data == nullptr) {
    return py::none();
  }
  // Both factors are widened before the product, so it is not computed in int. With a = 3 and b =
  // 8, a row is 24 bytes and simulation 2 starts at byte 48.
  const py::ssize_t row = static_cast<py::ssize_t>(a) * static_cast<py::ssize_t>(b);
  const py::ssize_t nsim = kvb_nsim(batch);
  return py::array(py::dtype::of<std::uint8_t>(), {nsim, row}, {row, py::ssize_t{1}}, data, self);
}

}  // namespace

py::object StateView(py::object self) {
  kvBatch* batch = HandleOf(self);
  double* state = kvb_state(batch);
  const py::ssize_t nsim = kvb_nsim(batch);
  const py::ssize_t nstate = kvb_nstate(batch);
  const py::ssize_t item = sizeof(double);
  // Strides are in bytes: with nstate 10, rows lie 80 bytes apart and neighbouring values 8.
  return py::array(py::dtype::of<double>(), {nsim, nstate}, {item * nstate, item}, state, self);
}

py::object WarningView(py::object self) {
  kvBatch* batch = HandleOf(self);
  int* warning = kvb_warning(batch);
  const py::ssize_t nsim = kvb_nsim(batch);
  const py::ssize_t item = sizeof(std::int32_t);
  // From the last axis outwards, the strides are 4 bytes within a pair, 8 between warnings and 8 *
  // kvNWARNING between simulations.
  return py::array(py::dtype::of<std::int32_t>(), {nsim, py::ssize_t{kvNWARNING}, py::ssize_t{2}},
                   {item * kvNWARNING * 2, item * 2, item}, warning, self);
}

py::object StatusView(py::object self) {
  kvBatch* batch = HandleOf(self);
  int* status = kvb_status(batch);
  const py::ssize_t nsim = kvb_nsim(batch);
  return py::array(py::dtype::of<std::int32_t>(), {nsim}, {py::ssize_t{sizeof(std::int32_t)}},
                   status, self);
}

py::object OutputView(py::object self, const std::string& name) {
  return NamedView(std::move(self), name, &kvb_output);
}

py::object ExpandView(py::object self, const std::string& name) {
  return NamedView(std::move(self), name, &kvb_expand);
}

py::object ExpandedView(py::object self, const std::string& name) {
  py::object view = NamedView(std::move(self), name, &kvb_expanded);
  if (!view.is_none()) {
    // pybind11 marks an array writeable when its base is not itself an array, so the flag is
    // cleared afterwards. None has no flags, hence the test.
    view.attr("flags").attr("writeable") = false;
  }
  return view;
}

py::tuple StateComponent(Batch& batch, int component) {
  int size = 0;
  const double* first = TrapEngineErrors(&kvb_stateComponent, batch.handle(), component, &size);
  if (first == nullptr) {
    // Without a location there is no offset to report; never hand out a made-up one.
    throw py::value_error("the batch's state has no component " + std::to_string(component));
  }
  // Pointer subtraction counts doubles, not bytes: a component 56 bytes past the start of the
  // state gives 7.
  const std::int64_t offset = first - kvb_state(batch.handle());
  return py::make_tuple(offset, size);
}

py::str SimulationError(Batch& batch, int sim) {
  const int nsim = kvb_nsim(batch.handle());
  if (sim < 0 || sim >= nsim) {
    throw py::index_error(OutOfRangeMessage("sim", sim, nsim));
  }
  const char* text = kvb_error(batch.handle(), sim);
  // Strict decoding turns text that is not valid UTF-8 into a UnicodeDecodeError. On success the
  // result is a new reference, which the return below takes over without raising its count.
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "strict");
  if (decoded == nullptr) {
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::str>(decoded);
}

}  // namespace kinevo::python
