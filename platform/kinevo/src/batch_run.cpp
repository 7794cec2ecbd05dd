// The batch calls that run on the workers: step, forward, reset, setConst, rollout and apply.
//
// The selected simulations are grouped by simulation: a simulation named several times in the
// id list runs its items one after the other, in list order, on one worker, so no two workers
// ever touch the same simulation. Each item loads the simulation's buffers into its data,
// does its work and stores them back; an engine error on a worker ends that simulation's
// part of the call and is kept as its error text (kvb_error) with status kStatusError.
#include <kinevo/kinevo.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>
#if defined(__GLIBCXX__)
#include <cxxabi.h>  // abi::__forced_unwind, the unwind of pthread_exit
#endif

#include "platform/kinevo/src/batch_call_lock.h"
#include "platform/kinevo/src/batch_fields.h"
#include "platform/kinevo/src/batch_impl.h"
#include "platform/kinevo/src/batch_log.h"
#include "platform/kinevo/src/internal.h"

using kinevo::batch::CaptureErrors;
using kinevo::batch::CheckIds;
using kinevo::batch::DataField;
using kinevo::batch::Failure;
using kinevo::batch::FieldRef;
using kinevo::batch::Format;
using kinevo::batch::Guarded;
using kinevo::batch::LogArgs;
using kinevo::batch::LogCall;
using kinevo::batch::LogValue;

namespace {

// Groups the id list by simulation into b->work; returns the number of tasks. With ids null
// there is no list to build: task t is simulation t at position t.
int GroupBySim(kvBatch* b, const int* ids, int n) {
  if (!ids) return b->nsim;
  kinevo::batch::WorkList& w = b->work;
  // Reserve first: nothing below may throw while `slot` is in use.
  size_t most = size_t(std::min(n, b->nsim));
  w.sims.reserve(most);
  w.start.reserve(most + 1);
  w.positions.reserve(size_t(n));
  w.sims.clear();
  w.start.clear();
  for (int pos = 0; pos < n; pos++) {
    int sim = ids[pos];
    if (w.slot[sim] < 0) {
      w.slot[sim] = int(w.sims.size());
      w.sims.push_back(sim);
      w.start.push_back(0);
    }
    w.start[w.slot[sim]]++;
  }
  // Counts into starts, then each position into its task's range, in list order.
  int ntask = int(w.sims.size());
  w.start.push_back(0);
  for (int t = 0, total = 0; t <= ntask; t++) {
    int count = w.start[t];
    w.start[t] = total;
    total += count;
  }
  w.positions.resize(size_t(n));
  std::vector<int>& fill = w.slot;  // now each simulation's next free position
  for (int t = 0; t < ntask; t++) fill[w.sims[t]] = w.start[t];
  for (int pos = 0; pos < n; pos++) w.positions[fill[ids[pos]]++] = pos;
  for (int t = 0; t < ntask; t++) fill[w.sims[t]] = -1;
  return ntask;
}

// The computations of a stage on the current state.
void RunStage(const kvModel* m, kvData* d, int stage) {
  if (stage == kvSTAGE_ACC) {
    kv_forward(m, d);
  } else if (stage >= kvSTAGE_POS) {
    kv_kinematics(m, d);
    kv_comPos(m, d);
    if (m->nflex > 0) kv_flex(m, d);
  }
}

void CheckStage(const char* call, int stage) {
  if (stage < kvSTAGE_NONE || stage > kvSTAGE_ACC)
    throw Failure{Format("%s: stage %d out of range [0, 3]", call, stage)};
}

// What the workers use to tell calls whose items cost about the same apart: the call and every
// argument that changes the work of one item (one position of the id list). How many items a
// simulation's task holds, the workers count themselves. A kernel's task is opaque here: the
// workers find a dear call of a kernel by the pace of its first tasks.
uint64_t WorkKind(std::initializer_list<int64_t> parts) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over the values
  for (int64_t part : parts) {
    hash ^= uint64_t(part);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The sanitizer's null check off in one function. GCC decides the check by the function that the
// code ends up in after inlining: such a function must not be inlined into its callers, and
// takes its work through a pointer, so that the work is not inlined into it.
#if defined(__clang__)
#define KV_BATCH_NULL_CHECK_OFF __attribute__((noinline, no_sanitize("null")))
#else
#define KV_BATCH_NULL_CHECK_OFF __attribute__((noipa, no_sanitize("null")))
#endif

// Runs work(context); returns the text of the error it ended with, or nothing when it ended well.
// Without the null check: the handler of the forced unwind binds its reference to the null object
// that libstdc++ hands out for that unwind (never read).
KV_BATCH_NULL_CHECK_OFF std::string ErrorOf(void (*work)(void*), void* context) {
  try {
    work(context);
  } catch (const Failure& f) {
    return f.message.empty() ? "engine error" : f.message;
  } catch (const std::exception& e) {
    return e.what();
#if defined(__GLIBCXX__)
  } catch (abi::__forced_unwind&) {
    // The thread is being ended (pthread_exit: a Python callback on a worker while the
    // interpreter shuts down). The unwind must go on; swallowing it aborts the process.
    throw;
#endif
  } catch (...) {
    return "unexpected failure";
  }
  return {};
}

// Runs item(m, d, sim, position) for every selected position on the workers; returns the
// number of simulations that failed.
template <class Item>
int RunOnWorkers(kvBatch* b, const int* ids, int n, uint64_t kind, const Item& item,
                 bool clear_errors = false) {
  const int ntask = GroupBySim(b, ids, n);
  std::atomic<int> failed{0};
  auto task = [&](int t) {
    const kinevo::batch::InsideCall inside(b);  // Python code of a hook here is inside the call
    const int sim = ids ? b->work.sims[t] : t;
    const int* first = ids ? b->work.positions.data() + b->work.start[t] : &sim;
    const int* last = ids ? b->work.positions.data() + b->work.start[t + 1] : &sim + 1;
    CaptureErrors capture;
    auto work = [&] {
      if (clear_errors) {
        b->error[sim].clear();
        b->status[sim] = kinevo::batch::kStatusOk;
      }
      kinevo::batch::Load(b, sim);
      for (const int* pos = first; pos != last; pos++)
        item(b->models[sim], b->data[sim], sim, *pos);
    };
    std::string error = ErrorOf([](void* w) { (*static_cast<decltype(work)*>(w))(); }, &work);
    try {
      kinevo::batch::Store(b, sim);
    } catch (...) {
      if (error.empty()) error = "could not store the simulation's state";
    }
    if (!error.empty()) {
      b->error[sim] = error;
      b->status[sim] = kinevo::batch::kStatusError;
      failed++;
    }
  };
  // A Python warning hook tells a worker thread from the calling thread (an exception it raises
  // goes to sys.unraisablehook on a worker): while one is installed, every task runs on a worker.
  b->workers->run(ntask, ids ? n : b->nsim, task, kind, kvu_user_warning == nullptr);
  return failed.load();
}

// Shared tail of every call: run body under Guarded and the batch lock; report a failure on
// the calling thread once everything of the call is gone.
template <class F>
int Call(kvBatch* b, const char* call, F&& body) {
  char err[kvLOGMESSAGE] = "";
  int result = -1;
  bool ok = Guarded(err, sizeof err, [&] {
    if (!b) throw Failure{Format("%s: null batch", call)};
    kinevo::batch::CallLock lock(b, call);
    result = body();
  });
  if (!ok) {
    kvu_error("%s", err);
    return -1;
  }
  return result;
}

LogArgs IdArgs(const char* call, const kvBatch* b, const int* ids, int n) {
  LogArgs args{call};
  args.batch = b;
  args.ids = ids;
  args.n = n;
  args.has_ids = true;
  return args;
}

int64_t Address(const void* p) {
  return int64_t(reinterpret_cast<intptr_t>(p));
}

}  // namespace

extern "C" {

int kvb_step(kvBatch* b, const int* ids, int n, int nstep, int stage) {
  {
    LogValue values[] = {{"nstep", nstep}, {"stage", stage}, {nullptr, 0}};
    LogCall(IdArgs("kvb_step", b, ids, n), values);
  }
  kinevo::internal::Enter("kvb_step");
  return Call(b, "kvb_step", [&] {
    CheckIds(b, "kvb_step", ids, n);
    if (nstep < 0) throw Failure{Format("kvb_step: nstep must not be negative, got %d", nstep)};
    CheckStage("kvb_step", stage);
    return RunOnWorkers(b, ids, n, WorkKind({1, nstep, stage}),
                        [&](const kvModel* m, kvData* d, int, int) {
                          for (int k = 0; k < nstep; k++) kv_step(m, d);
                          RunStage(m, d, stage);
                        });
  });
}

int kvb_forward(kvBatch* b, const int* ids, int n, int stage) {
  {
    LogValue values[] = {{"stage", stage}, {nullptr, 0}};
    LogCall(IdArgs("kvb_forward", b, ids, n), values);
  }
  kinevo::internal::Enter("kvb_forward");
  return Call(b, "kvb_forward", [&] {
    CheckIds(b, "kvb_forward", ids, n);
    CheckStage("kvb_forward", stage);
    return RunOnWorkers(b, ids, n, WorkKind({2, stage}),
                        [&](const kvModel* m, kvData* d, int, int) { RunStage(m, d, stage); });
  });
}

int kvb_reset(kvBatch* b, const int* ids, int n, const int* keyframe, int stage) {
  {
    LogArgs args = IdArgs("kvb_reset", b, ids, n);
    args.keyframe = keyframe;
    args.nkeyframe = ids ? (n > 0 ? n : 0) : (b ? b->nsim : 0);
    LogValue values[] = {{"stage", stage}, {nullptr, 0}};
    LogCall(args, values);
  }
  kinevo::internal::Enter("kvb_reset");
  return Call(b, "kvb_reset", [&] {
    CheckIds(b, "kvb_reset", ids, n);
    CheckStage("kvb_reset", stage);
    int npos = ids ? n : b->nsim;
    for (int pos = 0; keyframe && pos < npos; pos++) {
      int sim = ids ? ids[pos] : pos;
      int nkey = b->models[sim]->nkey;
      if (keyframe[pos] < -1 || keyframe[pos] >= nkey)
        throw Failure{Format("kvb_reset: keyframe %d out of range [-1, %d) for simulation %d",
                             keyframe[pos], nkey, sim)};
    }
    // A reset starts the simulation afresh: its error and status are cleared.
    return RunOnWorkers(
        b, ids, n, WorkKind({3, stage}),
        [&](const kvModel* m, kvData* d, int, int pos) {
          int key = keyframe ? keyframe[pos] : -1;
          if (key >= 0)
            kv_resetDataKeyframe(m, d, key);
          else
            kv_resetData(m, d);
          RunStage(m, d, stage);
        },
        /*clear_errors=*/true);
  });
}

int kvb_setConst(kvBatch* b, const int* ids, int n) {
  LogCall(IdArgs("kvb_setConst", b, ids, n), nullptr);
  kinevo::internal::Enter("kvb_setConst");
  // Loading a simulation writes the expanded model fields into its model; a full forward pass
  // then brings everything computed from them up to date.
  return Call(b, "kvb_setConst", [&] {
    CheckIds(b, "kvb_setConst", ids, n);
    return RunOnWorkers(b, ids, n, WorkKind({4}),
                        [&](const kvModel* m, kvData* d, int, int) { kv_forward(m, d); });
  });
}

int kvb_apply(kvBatch* b, const int* ids, int n, kvbKernel kernel, void* task, int flags) {
  {
    LogValue values[] = {{"kernel", Address(reinterpret_cast<const void*>(kernel))},
                         {"task", Address(task)},
                         {"flags", flags},
                         {nullptr, 0}};
    LogCall(IdArgs("kvb_apply", b, ids, n), values);
  }
  kinevo::internal::Enter("kvb_apply");
  return Call(b, "kvb_apply", [&] {
    CheckIds(b, "kvb_apply", ids, n);
    if (!kernel) throw Failure{"kvb_apply: null kernel"};
    if (flags != 0) throw Failure{Format("kvb_apply: unknown flags %d", flags)};
    return RunOnWorkers(
        b, ids, n, WorkKind({6, Address(reinterpret_cast<const void*>(kernel))}),
        [&](const kvModel* m, kvData* d, int sim, int) { kernel(m, d, sim, task); });
  });
}

int kvb_rollout(kvBatch* b, const int* ids, int nids, int nstep, const kvtNum* control,
                int control_spec, const kvbRolloutRecord* recs, int nrec) {
  {
    LogArgs args = IdArgs("kvb_rollout", b, ids, nids);
    args.recs = recs;
    args.nrec = nrec;
    LogValue values[] = {{"nstep", nstep},
                         {"control_null", control ? 0 : 1},
                         {"control_spec", control_spec},
                         {"nrec", nrec},
                         {nullptr, 0}};
    LogCall(args, values);
  }
  kinevo::internal::Enter("kvb_rollout");
  return Call(b, "kvb_rollout", [&] {
    CheckIds(b, "kvb_rollout", ids, nids);
    if (nstep < 1) throw Failure{Format("kvb_rollout: nstep must be positive, got %d", nstep)};
    if (nrec < 0 || (nrec > 0 && !recs)) throw Failure{"kvb_rollout: bad record list"};
    size_t ncontrol = 0;
    if (control) {
      if (control_spec < 0 || (unsigned(control_spec) & ~unsigned(kvSTATE_FULL)))
        throw Failure{Format("kvb_rollout: invalid control spec %d", control_spec)};
      ncontrol = size_t(kv_stateSize(b->model, unsigned(control_spec)));
    }
    // Bytes of each record per simulation and step; every simulation has the same sizes.
    std::vector<size_t> bytes(nrec);
    for (int r = 0; r < nrec; r++) {
      const kvbRolloutRecord& rec = recs[r];
      if (!rec.dest) throw Failure{Format("kvb_rollout: record %d has no buffer", r)};
      if (!rec.field) {
        if (rec.spec < 0 || (unsigned(rec.spec) & ~unsigned(kvSTATE_FULL)))
          throw Failure{Format("kvb_rollout: invalid state spec %d", rec.spec)};
        bytes[r] = sizeof(kvtNum) * size_t(kv_stateSize(b->model, unsigned(rec.spec)));
      } else {
        FieldRef f;
        if (!DataField(b->models[0], b->data[0], rec.field, &f))
          throw Failure{Format("kvb_rollout: unknown field %s", rec.field)};
        bytes[r] = f.bytes();
      }
    }
    // Each step sets the control and copies every record: their sizes count as well as nstep.
    size_t record_bytes = 0;
    for (int r = 0; r < nrec; r++) record_bytes += bytes[r];
    const uint64_t kind = WorkKind({5, nstep, int64_t(ncontrol), nrec, int64_t(record_bytes)});
    return RunOnWorkers(b, ids, nids, kind, [&](const kvModel* m, kvData* d, int, int pos) {
      for (int t = 0; t < nstep; t++) {
        size_t item = size_t(pos) * size_t(nstep) + size_t(t);  // 64-bit: no overflow
        if (control) kv_setState(m, d, control + item * ncontrol, unsigned(control_spec));
        kv_step(m, d);
        for (int r = 0; r < nrec; r++) {
          unsigned char* dest = static_cast<unsigned char*>(recs[r].dest) + item * bytes[r];
          if (!recs[r].field) {
            kv_getState(m, d, reinterpret_cast<kvtNum*>(dest), unsigned(recs[r].spec));
          } else {
            FieldRef f;
            DataField(m, d, recs[r].field, &f);
            if (bytes[r]) std::memcpy(dest, f.ptr, bytes[r]);
          }
        }
      }
    });
  });
}

}  // extern "C"
