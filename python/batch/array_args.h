// Array arguments of Batch's methods: the `ids` selection, shape checks and their messages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace kinevo::python {

// Exact element type and C order; bound with noconvert, so nothing is ever copied or cast.
using Int32Array = pybind11::array_t<std::int32_t, pybind11::array::c_style>;
using Float64Array = pybind11::array_t<double, pybind11::array::c_style>;
using UInt8Array = pybind11::array_t<std::uint8_t, pybind11::array::c_style>;
using OptionalIds = std::optional<Int32Array>;

// The engine's view of `ids`: null and 0 for None (every simulation); otherwise the array's own
// memory and its element count (0 elements means none, and still a non-null pointer).
struct IdList {
  const int* ids;
  int n;
};
IdList ToIdList(const OptionalIds& ids);

// Rows an argument needs: the element count of `ids`, or `nsim` when it is None.
std::int64_t SelectionSize(const OptionalIds& ids, int nsim);

// "()", "(5,)", "(3, 4)": Python's text of a tuple of ints.
std::string ShapeToString(const pybind11::ssize_t* dims, std::size_t ndim);
std::string ShapeToString(const pybind11::array& array);

// Raises ValueError "<name> must have shape <expected>, got <actual>" unless `array` has exactly
// the expected dimensions.
void CheckShape(const pybind11::array& array, std::initializer_list<std::int64_t> expected,
                const char* name);

// "<name> must be in [0, <limit>), got <value>".
std::string OutOfRangeMessage(const char* name, int value, int limit);

// Raises ValueError "array is not writeable" for a read-only array.
void CheckWriteable(const pybind11::array& array);

// The object behind a model or data argument. Such arguments are bound as pointers so that None
// reaches the method and is refused with a cast error (a RuntimeError), as a reference argument
// of the binding layer would be, instead of being treated as "no matching signature".
template <typename T>
T& Required(T* object, const char* what) {
  if (object == nullptr) {
    throw pybind11::cast_error(std::string("Unable to cast None to a reference to ") + what);
  }
  return *object;
}

}  // namespace kinevo::python
