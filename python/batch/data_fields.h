// The engine data arrays that a rollout may record, with their element type and size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <kinevo/kinevo.h>

namespace kinevo::python {

enum class FieldType { kFloat64, kInt32, kUInt64, kBool };

struct FieldLayout {
  FieldType type;
  std::int64_t elements;  // per simulation and step
};

// The layout of field `name` for model `m` (exact, case-sensitive name), or nothing when the
// table does not hold the name.
std::optional<FieldLayout> LookupDataField(const kvModel* m, std::string_view name);

}  // namespace kinevo::python
