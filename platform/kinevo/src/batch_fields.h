// Named per-simulation arrays of the batch: data fields (rollout records, outputs) and model
// fields (expansions). Lookups allocate nothing and take no lock.
#pragma once

#include <kinevo/kinevo.h>

#include <cstddef>

namespace kinevo::batch {

struct FieldRef {
  void* ptr = nullptr;  // first element
  size_t count = 0;     // elements
  size_t elemsize = 0;  // bytes per element
  size_t bytes() const { return count * elemsize; }
};

// Data field `name` of d (made for m): the arrays of kvData and its fixed-size diagnostics.
// False when there is no such field.
bool DataField(const kvModel* m, const kvData* d, const char* name, FieldRef* out);

// Model field `name` of m (any array of kvModel). False when there is no such field.
bool ModelField(const kvModel* m, const char* name, FieldRef* out);

// True when every count of the two models is equal: data made for one fits the other, and
// kv_copyModel may copy one into the other.
bool SameCounts(const kvModel* a, const kvModel* b);

}  // namespace kinevo::batch
