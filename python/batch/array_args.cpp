/*
 * Checks the arguments of Python calls and turns them into plain values for the engine. Failed
 * checks raise ValueError naming the argument or the fault, with shapes spelled as Python prints
 * tuples. Absent ids and empty ids stay distinct throughout: the first selects everything, the
 * second nothing.
 */
#include "python/batch/array_args.h"

#include <limits>
#include <vector>

namespace py = pybind11;

namespace kinevo::python {
namespace {

int CountArgument(std::int64_t count, const char* name) {
  // Checked before the cast: 2147483648 elements would not fit an int.
  if (count > std::numeric_limits<int>::max()) {
    throw py::value_error(std::string(name) + " has more elements than the engine can take");
  }
  return static_cast<int>(count);
}

}  // namespace

// The result borrows the array's memory, so `ids` must outlive it.
IdList ToIdList(const OptionalIds& ids) {
  if (!ids) {
    return {nullptr, 0};
  }
  // Static, so its address stays valid after the return; with a count of 0 it stands for no id.
  static const int kNoId = 0;
  const int* data = ids->data();
  // An empty selection must reach the engine as "none", which a null pointer would not say.
  return {data != nullptr ? data : &kNoId, CountArgument(ids->size(), "ids")};
}

std::int64_t SelectionSize(const OptionalIds& ids, int nsim) {
  return ids ? static_cast<std::int64_t>(ids->size()) : nsim;
}

std::string ShapeToString(const py::ssize_t* dims, std::size_t ndim) {
  std::string text = "(";
  for (std::size_t i = 0; i < ndim; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(static_cast<std::int64_t>(dims[i]));
  }
  // One dimension of 3 gives "(3,)"; none gives "()".
  if (ndim == 1) text += ",";
  return text + ")";
}

std::string ShapeToString(const py::array& array) {
  return ShapeToString(array.shape(), static_cast<std::size_t>(array.ndim()));
}

void CheckShape(const py::array& array, std::initializer_list<std::int64_t> expected,
                const char* name) {
  // The rank is compared first, so the loop never asks for an axis the array lacks.
  bool same = static_cast<std::size_t>(array.ndim()) == expected.size();
  for (std::size_t i = 0; same && i < expected.size(); ++i) {
    same =
        static_cast<std::int64_t>(array.shape(static_cast<py::ssize_t>(i))) == expected.begin()[i];
  }
  if (!same) {
    std::vector<py::ssize_t> dims(expected.begin(), expected.end());
    throw py::value_error(std::string(name) + " must have shape " +
                          ShapeToString(dims.data(), dims.size()) + ", got " +
                          ShapeToString(array));
  }
}

// The limit itself is outside: value 5 with limit 5 gives "must be in [0, 5), got 5".
std::string OutOfRangeMessage(const char* name, int value, int limit) {
  return std::string(name) + " must be in [0, " + std::to_string(limit) + "), got " +
         std::to_string(value);
}

// Goes by this array's own flag, so a read-only view of writeable data is refused.
void CheckWriteable(const py::array& array) {
  if (!array.writeable()) {
    throw py::value_error("array is not writeable");
  }
}

}  // namespace kinevo::python
