// Data allocation, copying and resetting, driven by the data array table.
#include "internal.h"

#include <cstring>

namespace {

using kinevo::internal::ArraySize;

// The solver statistics live outside the data struct, which stays small enough that stepping
// many simulations keeps their data in cache.
constexpr size_t kSolverBytes = sizeof(kvSolverStat) * kvNISLAND * kvNSOLVER;
// Keeps the struct small at compile time: a new inline table that pushes kvData past 2048 bytes
// stops the build. kv_copyData and kv_resetData also hold a whole kvData on the stack.
static_assert(sizeof(kvData) <= 2048, "kvData holds no large inline tables");

template <typename T>
size_t Bytes(long long count, long long per) {
  return ArraySize(count, per) * sizeof(T);
}

// Adds up the table's arrays in bytes. Neither the struct itself nor the solver statistics are in
// this sum, which becomes d->nbuffer.
size_t DataBytes(const kvModel* m) {
  size_t total = 0;
#define KV_ADD_(type, name, count, per) total += Bytes<type>(m->count, (per));
  KV_DATA_ARRAYS(KV_ADD_)
#undef KV_ADD_
  return total;
}

// Frees what the struct points to, not the struct, which stays with the caller. The names come
// from the table alone, so no model is needed.
void FreeArrays(kvData* d) {
#define KV_FREE_(type, name, count, per) \
  kvu_free(d->name);                     \
  d->name = nullptr;
  KV_DATA_ARRAYS(KV_FREE_)
#undef KV_FREE_
  kvu_free(d->solver);
  d->solver = nullptr;
}

}  // namespace

namespace kinevo::internal {

uint64_t DataMemory(const kvModel* m) {
  return sizeof(kvData) + DataBytes(m);
}

// Hashes the bytes of the model that lie before its opt field. Changing an option therefore keeps
// existing data usable, while a change in those leading bytes makes DataFits refuse it.
uint64_t ModelSignature(const kvModel* m) {
  // The hash is a serial byte loop and a step checks it several times, so each thread keeps the
  // last sizes it hashed: equal bytes give the equal hash without the loop.
  constexpr size_t kSizeBytes = offsetof(kvModel, opt);
  struct LastSizes {
    bool valid;
    uint64_t hash;
    unsigned char bytes[kSizeBytes];
  };
  thread_local LastSizes last;  // zero-initialised: not valid
  const auto* bytes = reinterpret_cast<const unsigned char*>(m);
  // The valid flag is tested first because a fresh cache is all zeros and would otherwise match a
  // model whose leading bytes are all zero, giving 0 in place of the real hash.
  if (last.valid && std::memcmp(last.bytes, bytes, kSizeBytes) == 0) return last.hash;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < kSizeBytes; ++i) {
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  std::memcpy(last.bytes, bytes, kSizeBytes);
  last.hash = hash;
  last.valid = true;
  return hash;
}

// Reads both pointers, so callers test them for null first. On a mismatch it reports the error
// under the caller's name, and the caller has to give up before it touches an array.
bool DataFits(const kvModel* m, const kvData* d, const char* func) {
  if (d->signature == ModelSignature(m)) return true;
  kvu_error("%s: the data was made for a model of other sizes", func);
  return false;
}

}  // namespace kinevo::internal

using kinevo::internal::DataFits;

extern "C" {

KV_API kvData* kv_makeData(const kvModel* m) {
  if (!m) return nullptr;
  char too_large[kvLOGMESSAGE];
  // The limit is checked on the computed sum, before anything is allocated.
  if (!kinevo::internal::WithinMemoryLimit(kinevo::internal::DataMemory(m), "the data's arrays",
                                           too_large, sizeof(too_large))) {
    kvu_error("kv_makeData: %s", too_large);
    return nullptr;
  }
  auto* d = static_cast<kvData*>(kvu_malloc(sizeof(kvData)));
  if (!d) {
    kvu_error("kv_makeData: could not allocate the data");
    return nullptr;
  }
  std::memset(d, 0, sizeof(kvData));
  // A failed allocation only clears this flag and the loop goes on, so that each array pointer is
  // either null or valid by the time FreeArrays walks the table.
  bool ok = true;
#define KV_ALLOC_(type, name, count, per)                      \
  {                                                            \
    size_t n = Bytes<type>(m->count, (per));                   \
    d->name = n ? static_cast<type*>(kvu_malloc(n)) : nullptr; \
    if (n && !d->name) ok = false;                             \
  }
  KV_DATA_ARRAYS(KV_ALLOC_)
#undef KV_ALLOC_
  d->solver = static_cast<kvSolverStat*>(kvu_malloc(kSolverBytes));
  if (!d->solver) ok = false;
  if (!ok) {
    FreeArrays(d);
    kvu_free(d);
    kvu_error("kv_makeData: could not allocate the data arrays");
    return nullptr;
  }
  d->nbuffer = DataBytes(m);
  // Has to be set before kv_resetData, which compares the signature and returns without doing
  // anything when it differs.
  d->signature = kinevo::internal::ModelSignature(m);
  kv_resetData(m, d);
  return d;
}

// With a null dest the copy goes into new data, which the caller must delete. Otherwise dest is
// overwritten in place, and it is left untouched when its sizes do not match the model.
KV_API kvData* kv_copyData(kvData* dest, const kvModel* m, const kvData* src) {
  if (!m || !src) return nullptr;
  if (!DataFits(m, src, "kv_copyData")) return nullptr;
  if (!dest) {
    dest = kv_makeData(m);
    if (!dest) return nullptr;
  } else if (!DataFits(m, dest, "kv_copyData")) {
    return nullptr;
  }
  // Keep the destination's arrays, take everything else from the source.
  kvData arrays;
  // The struct copy on the next line replaces dest's array pointers with those of src. They are
  // saved here and put back one by one, otherwise both structs would own the same arrays.
  std::memcpy(&arrays, dest, sizeof(kvData));
  std::memcpy(dest, src, sizeof(kvData));
#define KV_COPY_(type, name, count, per)            \
  {                                                 \
    dest->name = arrays.name;                       \
    size_t n = Bytes<type>(m->count, (per));        \
    if (n) std::memcpy(dest->name, src->name, n);   \
  }
  KV_DATA_ARRAYS(KV_COPY_)
#undef KV_COPY_
  dest->solver = arrays.solver;
  std::memcpy(dest->solver, src->solver, kSolverBytes);
  return dest;
}

KV_API void kv_deleteData(kvData* d) {
  if (!d) return;
  FreeArrays(d);
  kvu_free(d);
}

KV_API void kv_resetData(const kvModel* m, kvData* d) {
  if (!m || !d || !DataFits(m, d, "kv_resetData")) return;
  // The zeroing below wipes these two fields as well. Without its signature the data would fail
  // the next DataFits check.
  size_t nbuffer = d->nbuffer;
  uint64_t signature = d->signature;
  // Zero the scalars and every array, keep the array pointers.
  kvData arrays;
  std::memcpy(&arrays, d, sizeof(kvData));
  std::memset(d, 0, sizeof(kvData));
#define KV_ZERO_(type, name, count, per)                         \
  {                                                              \
    d->name = arrays.name;                                       \
    size_t n = Bytes<type>(m->count, (per));                     \
    if (n) std::memset(d->name, 0, n);                           \
  }
  KV_DATA_ARRAYS(KV_ZERO_)
#undef KV_ZERO_
  d->solver = arrays.solver;
  std::memset(d->solver, 0, kSolverBytes);
  d->nbuffer = nbuffer;
  d->signature = signature;
  if (m->nq) std::memcpy(d->qpos, m->qpos0, sizeof(kvtNum) * static_cast<size_t>(m->nq));
  // Mocap poses start at the pose of their body in the model. For body 5 with mocap id 1, body_pos
  // + 15 goes to mocap_pos + 3 and body_quat + 20 to mocap_quat + 4.
  for (int b = 0; b < m->nbody; ++b) {
    int id = m->body_mocapid[b];
    if (id < 0 || id >= m->nmocap) continue;
    std::memcpy(d->mocap_pos + 3 * id, m->body_pos + 3 * b, 3 * sizeof(kvtNum));
    std::memcpy(d->mocap_quat + 4 * id, m->body_quat + 4 * b, 4 * sizeof(kvtNum));
  }
  for (int i = 0; i < m->neq; ++i) d->eq_active[i] = m->eq_active0[i];
  // The zeroing left the awake flags at 0, so trees and bodies are marked awake explicitly.
  for (int t = 0; t < m->ntree; ++t) d->tree_awake[t] = 1;
  for (int b = 0; b < m->nbody; ++b) d->body_awake[b] = 1;
  for (int t = 0; t < m->ntendon; ++t) d->ten_efcadr[t] = -1;  // no constraint rows yet
}

// A key outside [0, nkey) still resets the data and leaves it in the plain reset state, with no
// error.
KV_API void kv_resetDataKeyframe(const kvModel* m, kvData* d, int key) {
  if (!m || !d || !DataFits(m, d, "kv_resetDataKeyframe")) return;
  kv_resetData(m, d);
  if (key < 0 || key >= m->nkey) return;
  size_t k = static_cast<size_t>(key);
  d->time = m->key_time[k];
  auto copy = [](kvtNum* dst, const kvtNum* src, size_t n) {
    if (n) std::memcpy(dst, src, n * sizeof(kvtNum));
  };
  size_t nq = static_cast<size_t>(m->nq), nv = static_cast<size_t>(m->nv);
  size_t na = static_cast<size_t>(m->na), nu = static_cast<size_t>(m->nu);
  size_t nmocap = static_cast<size_t>(m->nmocap);
  // Keyframes lie one after another in each key array: with nq = 7, key 2 starts at element 14.
  // For mocap positions the stride is 3 * nmocap.
  copy(d->qpos, m->key_qpos + k * nq, nq);
  copy(d->qvel, m->key_qvel + k * nv, nv);
  copy(d->act, m->key_act + k * na, na);
  copy(d->ctrl, m->key_ctrl + k * nu, nu);
  copy(d->mocap_pos, m->key_mpos + k * 3 * nmocap, 3 * nmocap);
  copy(d->mocap_quat, m->key_mquat + k * 4 * nmocap, 4 * nmocap);
}

// Clears the controls alone; time, state and activations stay as they are.
KV_API void kv_resetCtrl(const kvModel* m, kvData* d) {
  if (!m || !d || !m->nu || !DataFits(m, d, "kv_resetCtrl")) return;
  std::memset(d->ctrl, 0, sizeof(kvtNum) * static_cast<size_t>(m->nu));
}

}  // extern "C"
