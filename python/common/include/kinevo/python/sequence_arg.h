// A list argument that the call converts itself, item by item. pybind11's own conversion of a
// std::vector argument reserves room for as many items as the argument says it holds before it
// converts the first, so a long list of wrong items, or a sequence whose __len__ overstates it,
// asks for that memory (gigabytes for a large item type) before the items' conversion error.
// SequenceArg<T> takes what pybind11 takes for std::vector<T> (any iterable but str and bytes)
// and shows the same signature; KeptItems reserves only for the items it keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

namespace kinevo::python {

template <typename T>
struct SequenceArg {
  pybind11::object items;
};

// Every item of `arg` converted to T (TypeError naming `name` and the item's index when one is
// not a T), the first `keep` of them kept.
template <typename T>
std::vector<T> KeptItems(const SequenceArg<T>& arg, size_t keep, const char* name) {
  namespace py = pybind11;
  // Room for the first items at once; more grows with the items that convert.
  constexpr size_t kReservedAtMost = 1024;
  std::vector<T> kept;
  const Py_ssize_t hint = PyObject_LengthHint(arg.items.ptr(), 0);
  if (hint < 0) throw py::error_already_set();
  kept.reserve(std::min({static_cast<size_t>(hint), keep, kReservedAtMost}));
  size_t index = 0;
  for (py::handle item : arg.items) {
    py::detail::make_caster<T> conversion;
    if (item.is_none() || !conversion.load(item, true)) {
      throw py::type_error(std::string(name) + ": item " + std::to_string(index) + " is " +
                           py::str(py::type::handle_of(item).attr("__name__")).cast<std::string>() +
                           ", not " +
                           py::str(py::type::of<T>().attr("__name__")).cast<std::string>() + ".");
    }
    if (kept.size() < keep) kept.push_back(py::detail::cast_op<T&&>(std::move(conversion)));
    ++index;
  }
  return kept;
}

}  // namespace kinevo::python

namespace pybind11::detail {

template <typename T>
struct type_caster<kinevo::python::SequenceArg<T>> {
  PYBIND11_TYPE_CASTER(kinevo::python::SequenceArg<T>, io_name("collections.abc.Sequence", "list") +
                                                           const_name("[") + make_caster<T>::name +
                                                           const_name("]"));

  bool load(handle src, bool /*convert*/) {
    if (!isinstance<iterable>(src) || isinstance<str>(src) || isinstance<bytes>(src)) return false;
    value.items = reinterpret_borrow<object>(src);
    return true;
  }
};

}  // namespace pybind11::detail
