// Named per-simulation arrays of the batch: data fields (rollout records, outputs) and model
// fields (expansions). Lookups allocate nothing and take no lock.
#pragma once

#include <kinevo/kinevo.h>

#include <cstddef>

namespace kinevo::batch {

struct FieldRef {
  void* ptr = nullptr;    // first element
  size_t count = 0;       // elements
  size_t elemsize = 0;    // bytes per element
  size_t bytes() const { return count * elemsize; }
};

// Data field `name` of d (made for m): the arrays of kvData and its fixed-size diagnostics.
// False when there is no such field.
bool DataField(const kvModel* m, const kvData* d, const char* name, FieldRef* out);

// Model field `name` of m (any array of kvModel). False when there is no such field.
bool ModelField(const kvModel* m, const char* name, FieldRef* out);

// True when data made for `a` fits `b`: every count that sizes a data array is equal.
bool SameDataLayout(const kvModel* a, const kvModel* b);

// True when every count of the two models is equal (kv_copyModel into an existing model).
bool SameCounts(const kvModel* a, const kvModel* b);

}  // namespace kinevo::batch
