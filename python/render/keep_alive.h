// A keep-alive call policy that links its objects only after the call has succeeded.
//
// pybind11 3.1 runs the post-call step of py::keep_alive also when the arguments failed to
// convert, with its "try the next overload" marker standing in for the result: a keep-alive that
// names the result (index 0) then reads an object at address 1 and ends the process
// (`ctx.create_scene(1)`). Its pre-call form (both indices non-zero) links the objects before
// the arguments are converted, so a refused call would still leave one keeping the other alive.
// KeepAliveAfterCall<Nurse, Patient> keeps the same meaning (index 0 the result, 1 `self` or the
// object a constructor builds, 2 the first argument, ...) and links nurse and patient once the
// function has returned.
#pragma once

#include <cstddef>

#include <pybind11/pybind11.h>

namespace kinevo::python {

template <size_t Nurse, size_t Patient>
struct KeepAliveAfterCall {};

}  // namespace kinevo::python

namespace pybind11::detail {

template <size_t Nurse, size_t Patient>
struct process_attribute<kinevo::python::KeepAliveAfterCall<Nurse, Patient>>
    : public process_attribute_default<kinevo::python::KeepAliveAfterCall<Nurse, Patient>> {
  static void postcall(function_call& call, handle ret) {
    if (!ret || ret.ptr() == PYBIND11_TRY_NEXT_OVERLOAD) return;  // not called
    keep_alive_impl(Nurse, Patient, call, ret);
  }
};

}  // namespace pybind11::detail
