// _studio_test_clock: replaces the clock of a kinevo._studio.sim.StepControl with a clock that the
// test moves by hand. The StepControl class is found through the registry that every module of
// the package shares.
#include <atomic>
#include <cstdint>

#include <pybind11/pybind11.h>

#include "studio/ux/step_control.h"

namespace py = pybind11;

namespace {

std::atomic<int64_t> now_ns{0};

}  // namespace

PYBIND11_MODULE(_studio_test_clock, m) {
  m.def(
      "install",
      [](kinevo::studio::StepControl& control, int64_t start_ns) {
        now_ns = start_ns;
        control.clock = [] { return now_ns.load(); };
      },
      py::arg("step_control"), py::arg("start_ns"));
  m.def(
      "advance", [](int64_t ns) { now_ns += ns; }, py::arg("ns"));
  m.def("now", [] { return now_ns.load(); });
}
