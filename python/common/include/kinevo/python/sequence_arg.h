// A list argument that the call converts itself, item by item. pybind11's own conversion of a
// std::vector argument reserves room for as many items as the argument says it holds before it
// converts the first, so a long list of wrong items, or a sequence whose __len__ overstates it,
// asks for that memory (gigabytes for a large item type) before the items' conversion error.
// SequenceArg<T> takes what pybind11 takes for std::vector<T> and shows the same signature:
// a sequence but str and bytes as it is and, where conversion is allowed, generators, sets and
// the dictionary views, map and zip objects through a tuple of their items. Mappings and other
// iterables are refused (a dictionary would give its keys). KeptItems reserves only for the
// items it keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

#include <kinevo/python/item_cast.h>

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
      throw py::type_error(ItemTypeText(name, index, item, py::type::of<T>()));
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

  bool load(handle src, bool convert) {
    if (PySequence_Check(src.ptr()) != 0) {
      // A class of its own with __getitem__ passes for a sequence; a mapping is none all the same.
      if (isinstance<str>(src) || isinstance<bytes>(src) ||
          isinstance(src, module_::import("collections.abc").attr("Mapping"))) {
        return false;
      }
      value.items = reinterpret_borrow<object>(src);
      return true;
    }
    if (!convert || !ReadThroughTuple(src)) return false;
    // A generator is run to its end before the first item is converted.
    value.items = tuple(reinterpret_borrow<iterable>(src));
    return true;
  }

 private:
  static bool ReadThroughTuple(handle src) {
    if (PyGen_Check(src.ptr()) != 0 || PyAnySet_Check(src.ptr()) != 0) return true;
    if (PyType_Check(src.ptr()) != 0) return false;
    const std::string_view type_name = Py_TYPE(src.ptr())->tp_name;
    for (std::string_view name : {"dict_keys", "dict_values", "dict_items", "map", "zip"}) {
      if (type_name == name) return true;
    }
    return false;
  }
};

}  // namespace pybind11::detail
