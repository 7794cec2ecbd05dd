// Engine-internal helpers shared by the source files of libkinevo.
#pragma once

#include <kinevo/kinevo.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kinevo::internal {

// Called at the entry of the engine calls that tests observe ("kv_step", "kvb_step", ...):
// records the interpreter-lock probe and call count, blocks when asked, and emits scripted
// records. Holds no lock while emitting (a handler may leave by a long jump).
void Enter(const char* call);

// Whether the test knobs record calls (kvtest_setRecording): the call counters and the batch
// call log. Off unless a test switches it on.
bool Recording();

// Bounded, always terminated copy into a caller's error buffer (ignored when n <= 0 or null).
void SetError(char* error, int nerror, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Number of elements of a model or data array: count * per, 0 for negative values.
inline size_t ArraySize(long long count, long long per) {
  return (count > 0 && per > 0) ? static_cast<size_t>(count * per) : 0;
}

// Bytes of texture t's pixels, width x height x channels; false when a size is negative, the
// channel count is more than a texture format has (kMaxTextureChannels), or the product overflows.
constexpr int kMaxTextureChannels = 4;
bool TextureBytes(const kvModel* m, int t, uint64_t* bytes);
// The folder from which the model's texture file `path` is read: the model's own folder for a
// relative path without a provider prefix, else null.
const char* ModelFolder(const kvModel* m, const char* path);

// The most bytes one model, one data or one batch may take: the environment variable
// KINEVO_MEMORY_LIMIT (a byte count, or with K, M, G or T for powers of 1024), else 4 GiB.
uint64_t MemoryLimit();
// True when `bytes` is within the limit; otherwise the error buffer says that `what` need more.
bool WithinMemoryLimit(uint64_t bytes, const char* what, char* error, int nerror);
// Bytes of a model with m's counts (its struct and arrays) and of data made for it. Counts are
// at most 2^28 and so are the per-element factors, so neither sum can overflow.
uint64_t ModelMemory(const kvModel* m);
uint64_t DataMemory(const kvModel* m);
// Bytes a batch of nsim simulations of m takes; UINT64_MAX when that does not fit 64 bits.
uint64_t BatchMemory(const kvModel* m, int nsim);

// The error path for a built record (kvu_error's second half), and dispatch of any record.
void ReportError(const kvLogRecord* record);
void DispatchRecord(const kvLogRecord* record);
// The calling thread's own log handler (_kvPRIVATE_setTlsLogHandler), or null.
kvfLogHandler ThreadLogHandler();

// Hash of the model's sizes; data made for the model carries it (kvData.signature).
uint64_t ModelSignature(const kvModel* m);
// False, after reporting "<func>: the data was made for a model of other sizes", on a mismatch.
bool DataFits(const kvModel* m, const kvData* d, const char* func);

// The model's state size for each component, in bit order.
int ComponentSize(const kvModel* m, int component);
// Where component `component` lives in d; null for kvSTATE_EQ_ACTIVE, which is not kvtNum.
kvtNum* ComponentData(const kvData* d, int component);

}  // namespace kinevo::internal

namespace kinevo::internal {

int JointQposSize(int type);
int JointDofSize(int type);

void DefaultOption(kvOption* opt);
void DefaultVisual(kvVisual* vis);
void DefaultStatistic(kvStatistic* stat);
kvModel* AllocModel(const kvModel* sizes, char* error, int nerror);

// Per-thread scratch of the dynamics. Thread-local, so a long jump out of the engine leaves
// nothing behind on the stack; released when the thread ends.
struct Scratch {
  std::vector<kvtNum> M;     // nv x nv mass matrix
  std::vector<kvtNum> L;     // its Cholesky factor (lower)
  std::vector<kvtNum> cdof;  // 6 per dof, used when the data has no cdof array
  std::vector<kvtNum> jl;    // 3 per dof: linear Jacobian columns of one body
  std::vector<kvtNum> mass;  // per body: subtree masses
};
// The calling thread's scratch, sized for nv dofs and nbody bodies.
Scratch& ThreadScratch(int nv, int nbody = 0);

// Velocity of world point p due to unit motion of dof i: lin + ang x p.
inline void DofPointVelocity(const kvtNum* cdof6, const kvtNum p[3], kvtNum out[3]) {
  const kvtNum* a = cdof6;
  const kvtNum* l = cdof6 + 3;
  out[0] = l[0] + a[1] * p[2] - a[2] * p[1];
  out[1] = l[1] + a[2] * p[0] - a[0] * p[2];
  out[2] = l[2] + a[0] * p[1] - a[1] * p[0];
}

// True when dof `dof` moves body `body` (the dof's body is the body or one of its ancestors).
bool DofMovesBody(const kvModel* m, int dof, int body);

}  // namespace kinevo::internal
