// Smoke module: takes a float64 array and returns a new array of twice its values.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_numpy_echo, m) {
  m.def("doubled", [](py::array_t<double, py::array::c_style | py::array::forcecast> in) {
    py::array_t<double> out(in.request().shape);
    auto src = in.unchecked();
    double* dst = out.mutable_data();
    const double* s = in.data();
    for (py::ssize_t i = 0; i < src.size(); ++i) dst[i] = 2.0 * s[i];
    return out;
  });
}
