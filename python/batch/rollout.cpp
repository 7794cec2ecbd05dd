/*
 * Runs an open-loop rollout and has the engine write the requested fields and states straight into
 * the caller's numpy buffers. Rollout checks the control array, then CheckRecord resolves each
 * Python tuple to a name or state spec and a raw destination. All of this happens before the
 * interpreter lock is released, so the engine call needs only plain pointers. The name strings,
 * the engine records and the caller's tuples all have to outlive that call.
 */
#include "python/batch/rollout.h"

#include <string>

#include <pybind11/numpy.h>

#include "python/batch/batch_stepping.h"
#include "python/batch/data_fields.h"
#include "python/batch/engine_error_trap.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

constexpr unsigned kStateSpecLimit = 0x8000;  // specs 0..0x7FFF name state components

py::dtype DtypeOf(FieldType type) {
  switch (type) {
    case FieldType::kFloat64:
      return py::dtype::of<double>();
    case FieldType::kInt32:
      return py::dtype::of<std::int32_t>();
    case FieldType::kUInt64:
      return py::dtype::of<std::uint64_t>();
    case FieldType::kBool:
      return py::dtype::of<bool>();
  }
  // Reached only by a value outside the enumerators above; the function still has to return
  // something then.
  return py::dtype::of<double>();
}

std::string DtypeText(const py::dtype& dtype) {
  return py::str(dtype).cast<std::string>();
}

// One record checked and resolved: what the engine needs to fill its buffer.
struct CheckedRecord {
  // Points into the names vector owned by Rollout, so it is valid only as long as that vector's
  // strings stay in place.
  const char* field;  // null for a state record
  int spec;
  // The caller's own array memory, kept alive by the record tuple that holds the array.
  void* dest;
};

CheckedRecord CheckRecord(const kvModel* model, std::int64_t n, int nstep, const py::tuple& record,
                          std::vector<std::string>& names) {
  if (record.size() != 3) {
    throw py::value_error("a record is (field, spec, buffer)");
  }
  py::object field = record[0];
  py::object buffer_object = record[2];
  if (!py::isinstance<py::array>(buffer_object)) {
    throw py::value_error("record buffers must be arrays");
  }
  // Borrows the array without converting it: a converted copy would receive the engine's output
  // and the caller's buffer would stay unchanged.
  py::array buffer = py::reinterpret_borrow<py::array>(buffer_object);
  if (!(buffer.flags() & py::array::c_style) || !buffer.writeable()) {
    throw py::value_error("record buffers must be writable and C-contiguous");
  }
  const int spec = record[1].cast<int>();

  py::dtype expected_type = py::dtype::of<double>();
  std::int64_t elements = 0;
  std::string subject;
  const char* name = nullptr;
  if (field.is_none()) {
    // The cast folds both bounds into one test: -1 becomes a huge unsigned value and is rejected
    // along with 0x8000 and above.
    if (static_cast<unsigned>(spec) >= kStateSpecLimit) {
      throw py::value_error("invalid state spec " + std::to_string(spec));
    }
    elements = kv_stateSize(model, static_cast<unsigned>(spec));
    subject = "state spec " + std::to_string(spec);
  } else {
    std::string text = field.cast<std::string>();
    const std::optional<FieldLayout> layout = LookupDataField(model, text);
    if (!layout) {
      throw py::value_error("unknown field " + text);
    }
    expected_type = DtypeOf(layout->type);
    elements = layout->elements;
    subject = "'" + text + "'";
    names.push_back(std::move(text));  // reserved up front: earlier names never move
    name = names.back().c_str();
  }

  // 64-bit sizes; a product too large for them can match no buffer.
  std::int64_t expected_bytes = 0;
  // For 4 simulations, 100 steps and 7 doubles the steps give 400, 2800 and 22400 bytes. The chain
  // stops at the first overflow, and the flag keeps a wrapped product from matching a real buffer
  // size.
  const bool overflow =
      __builtin_mul_overflow(n, static_cast<std::int64_t>(nstep), &expected_bytes) ||
      __builtin_mul_overflow(expected_bytes, elements, &expected_bytes) ||
      __builtin_mul_overflow(expected_bytes, static_cast<std::int64_t>(expected_type.itemsize()),
                             &expected_bytes);
  const std::int64_t actual_bytes = static_cast<std::int64_t>(buffer.nbytes());
  // Only the type and total bytes are compared, not the shape, so a flat array of 2800 doubles
  // passes as well as one of 4 x 100 x 7.
  if (!buffer.dtype().equal(expected_type) || overflow || actual_bytes != expected_bytes) {
    throw py::value_error("the record buffer for " + subject + " must hold " + std::to_string(n) +
                          " x " + std::to_string(nstep) + " x " + std::to_string(elements) + " " +
                          DtypeText(expected_type) + ", got " + ShapeToString(buffer) + " " +
                          DtypeText(buffer.dtype()));
  }
  return {name, spec, buffer.mutable_data()};
}

}  // namespace

int Rollout(Batch& batch, const OptionalIds& ids, int nstep,
            const std::optional<Float64Array>& control, int control_spec,
            const std::vector<py::tuple>& records) {
  const kvModel* model = kvb_model(batch.handle());
  const std::int64_t n = SelectionSize(ids, kvb_nsim(batch.handle()));
  if (nstep < 1) {
    throw py::value_error("nstep must be positive");
  }
  if (control) {
    // Any bit outside kvSTATE_USER is refused before the spec is used to work out the control
    // array's last dimension.
    if (control_spec & ~kvSTATE_USER) {
      throw py::value_error("control_spec must be a subset of kvSTATE_USER");
    }
    CheckShape(*control, {n, nstep, kv_stateSize(model, static_cast<unsigned>(control_spec))},
               "control");
  }

  std::vector<std::string> names;
  // Reserving one slot per record is enough, as a record adds at most one name. A reallocation
  // would move the strings and could leave earlier c_str() pointers dangling.
  names.reserve(records.size());
  std::vector<kvbRolloutRecord> engine_records;
  engine_records.reserve(records.size());
  for (const py::tuple& record : records) {
    const CheckedRecord checked = CheckRecord(model, n, nstep, record, names);
    engine_records.push_back({checked.field, checked.spec, checked.dest});
  }

  // Comes after all argument checks, so a bad argument is reported before the hooks are looked at.
  batch.CheckHooks();
  const IdList list = ToIdList(ids);
  // RaisePendingOr sees a result only if the engine returned normally, with the lock held again; a
  // trapped engine error leaves as an exception before that.
  return RaisePendingOr(TrapEngineErrorsUnlocked(
      &kvb_rollout, batch.handle(), list.ids, list.n, nstep,
      control ? control->data() : static_cast<const double*>(nullptr), control_spec,
      engine_records.empty() ? static_cast<const kvbRolloutRecord*>(nullptr)
                             : engine_records.data(),
      static_cast<int>(engine_records.size())));
}

}  // namespace kinevo::python
