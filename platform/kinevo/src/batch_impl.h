// The batch's own state, shared by the batch_*.cpp files.
#pragma once

#include <kinevo/kinevo.h>

#include <exception>
#include <map>
#include <new>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "batch_errors.h"
#include "batch_workers.h"

namespace kinevo::batch {

// What kvb_status holds for a simulation.
enum SimStatus { kStatusOk = kvbSTATUS_OK, kStatusError = kvbSTATUS_ERROR };

// A per-simulation copy of one named array, nsim rows of `rowbytes` bytes.
struct Mirror {
  size_t rowbytes = 0;
  int count = 0;      // elements per row
  int elemsize = 0;   // bytes per element
  std::vector<unsigned char> rows;
  // Where each simulation keeps the array (its data's or its model's), null where the size
  // differs; looked up once, since the arrays of a data or model stay in place.
  std::vector<void*> source;
};

// One non-empty component of the full state: where it sits in a state row.
struct StateSegment {
  int component;   // kvtState bit index
  int offset;      // doubles into the row
  int size;        // doubles
};

// The work list of a call: task t is simulation sims[t] with the id-list positions
// positions[start[t] .. start[t + 1]). Kept in the batch so that calls reuse its memory.
struct WorkList {
  std::vector<int> sims;
  std::vector<int> start;
  std::vector<int> positions;
  std::vector<int> slot;  // nsim entries, -1 outside of grouping
};

}  // namespace kinevo::batch

struct kvBatch_ {
  kvBatch_() = default;
  ~kvBatch_();  // frees the models and data it holds
  kvBatch_(const kvBatch_&) = delete;
  kvBatch_& operator=(const kvBatch_&) = delete;

  int nsim = 0;
  int nstate = 0;
  int nthread = 0;
  bool persistent = false;

  kvModel* model = nullptr;            // the batch's own copy (kvb_model)
  // Each simulation's model. Simulations share `model` (cache-friendly: one model for all) until
  // kvb_setModels gives them models of their own, or an expansion needs a model per simulation.
  std::vector<kvModel*> models;
  std::vector<kvModel*> own_models;    // the copies behind `models`, freed with the batch
  bool model_each = false;             // every simulation has a model no other one uses
  std::vector<kvData*> data;           // one per simulation

  // Stable for the batch's life: the buffers behind kvb_state, kvb_warning and kvb_status.
  std::vector<kvtNum> state;           // nsim x nstate, the full state of each simulation
  std::vector<int> warning;            // nsim x kvNWARNING x 2
  std::vector<int> status;             // nsim
  std::vector<std::string> error;      // nsim, last error of each simulation

  // The full state's non-empty components, the same for every simulation (they all have the
  // batch model's counts).
  std::vector<kinevo::batch::StateSegment> layout;
  // nsim x layout.size(): where each segment lives in each simulation's data (the arrays of a
  // data stay in place), null for eq_active, which is not kvtNum. Looked up once.
  std::vector<kvtNum*> segment_data;
  kinevo::batch::WorkList work;

  // Named arrays handed out by kvb_output (data fields, refreshed after every call) and
  // kvb_expand (model fields, written into each simulation's model before every call).
  // std::map keeps each buffer in place while others are added.
  std::map<std::string, kinevo::batch::Mirror> outputs;
  std::map<std::string, kinevo::batch::Mirror> expansions;

  std::mutex mutex;                    // one call at a time touches the simulations
  std::unique_ptr<kinevo::batch::Workers> workers;
};

namespace kinevo::batch {

// printf-style text, for error messages.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Runs fn with engine errors captured (batch_errors.h). On failure the message goes into
// err and the result is false; the caller then reports it once nothing of the call is alive.
template <class F>
bool Guarded(char* err, size_t nerr, F&& fn);

// Throws a Failure unless every id is a simulation of b.
void CheckIds(const kvBatch* b, const char* call, const int* ids, int n);

// Loads simulation `sim`'s buffers into its data (state, warnings) and its model (expansions).
void Load(kvBatch* b, int sim);
// Copies simulation `sim`'s data back into the buffers (state, warnings, outputs).
void Store(kvBatch* b, int sim);
// Looks up where each simulation keeps the mirrored array `name` (Mirror::source).
void FindSources(kvBatch* b, const std::string& name, Mirror* mirror, bool output);
// Gives every simulation a model of its own, a copy of the one it uses now (for expansions,
// which write into each simulation's model). Changes nothing when it throws.
void OwnModelEach(kvBatch* b);

}  // namespace kinevo::batch

template <class F>
bool kinevo::batch::Guarded(char* err, size_t nerr, F&& fn) {
  try {
    CaptureErrors capture;
    fn();
    return true;
  } catch (const Failure& f) {
    CopyMessage(err, nerr, f.message);
  } catch (const std::bad_alloc&) {
    CopyMessage(err, nerr, "out of memory");
  } catch (const std::exception& e) {
    CopyMessage(err, nerr, e.what());
  }
  return false;
}
