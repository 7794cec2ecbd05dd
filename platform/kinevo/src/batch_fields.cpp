// Named per-simulation arrays of the batch (see batch_fields.h).
#include "platform/kinevo/src/batch_fields.h"

#include <cstddef>
#include <cstring>

namespace kinevo::batch {
namespace {

// Maps a field's name to the address, element count and element size of that array inside a model
// or data. The X-macro lists of the engine's arrays expand into chains of string comparisons, the
// first match filling the FieldRef; data lookups then try a hand-kept list of fixed-size members.
// The result points into the struct itself, so it owns nothing.
FieldRef Ref(const void* ptr, size_t count, size_t elemsize) {
  FieldRef f;
  f.ptr = const_cast<void*>(ptr);
  f.count = count;
  f.elemsize = elemsize;
  return f;
}

// A zero or negative factor gives 0 elements, so a negative product never turns into a huge
// size_t; 3 rows of 4 give 12.
size_t Size(long long count, long long per) {
  return (count > 0 && per > 0) ? size_t(count * per) : 0;
}

// The fixed-size members of kvData that a rollout may record.
bool FixedDataField(const kvData* d, const char* name, FieldRef* out) {
// The element size is the member's size divided by n, so n must be its exact length: a two-element
// array of 16 bytes gives 8. A scalar passes 1.
#define KV_FIXED_(member, n)                            \
  if (std::strcmp(name, #member) == 0) {                \
    *out = Ref(&d->member, n, sizeof(d->member) / (n)); \
    return true;                                        \
  }
  KV_FIXED_(solver_niter, kvNISLAND)
  KV_FIXED_(solver_nnz, kvNISLAND)
  KV_FIXED_(solver_fwdinv, 2)
  KV_FIXED_(energy, 2)
  KV_FIXED_(nplugin, 1)
  KV_FIXED_(maxuse_con, 1)
  KV_FIXED_(maxuse_efc, 1)
  KV_FIXED_(ncon, 1)
  KV_FIXED_(ne, 1)
  KV_FIXED_(nf, 1)
  KV_FIXED_(nl, 1)
  KV_FIXED_(nefc, 1)
  KV_FIXED_(nJ, 1)
  KV_FIXED_(efm_active, 1)
  KV_FIXED_(nefmK, 1)
  KV_FIXED_(nefmcon, 1)
  KV_FIXED_(nefmT, 1)
  KV_FIXED_(nefmA, 1)
  KV_FIXED_(nefmdof, 1)
  KV_FIXED_(nefmL, 1)
  KV_FIXED_(nY, 1)
  KV_FIXED_(nA, 1)
  KV_FIXED_(nisland, 1)
  KV_FIXED_(nidof, 1)
  KV_FIXED_(ntree_awake, 1)
  KV_FIXED_(nbody_awake, 1)
  KV_FIXED_(nparent_awake, 1)
  KV_FIXED_(nv_awake, 1)
#undef KV_FIXED_
  return false;
}

}  // namespace

// On false, *out keeps what it held before.
bool DataField(const kvModel* m, const kvData* d, const char* name, FieldRef* out) {
  if (!name) return false;
#define KV_DATA_FIELD_(type, field, count, per)              \
  if (std::strcmp(name, #field) == 0) {                      \
    *out = Ref(d->field, Size(m->count, per), sizeof(type)); \
    return true;                                             \
  }
  KV_DATA_ARRAYS(KV_DATA_FIELD_)
#undef KV_DATA_FIELD_
  return FixedDataField(d, name, out);
}

bool ModelField(const kvModel* m, const char* name, FieldRef* out) {
  if (!name) return false;
#define KV_MODEL_FIELD_(type, field, count, per)             \
  if (std::strcmp(name, #field) == 0) {                      \
    *out = Ref(m->field, Size(m->count, per), sizeof(type)); \
    return true;                                             \
  }
  KV_MODEL_ARRAYS(KV_MODEL_FIELD_)
#undef KV_MODEL_FIELD_
  return false;
}

// Compares the leading bytes of both structs in one go, so it relies on the counts coming first,
// with nconmax the last of them.
bool SameCounts(const kvModel* a, const kvModel* b) {
  // The counts are the ints before `opt`; stop at the last one so padding is not compared.
  return std::memcmp(a, b, offsetof(kvModel, nconmax) + sizeof(int)) == 0;
}

}  // namespace kinevo::batch
