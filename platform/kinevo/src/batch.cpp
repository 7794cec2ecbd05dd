// The batch interface: lifecycle, buffers, named views and model/data transfer. Stepping and
// the other calls that run on the workers are in batch_run.cpp.
//
// Every kvb_* call that can fail works inside Guarded() and reports the failure with
// kvu_error only after it returned, so an error handler that leaves by a long jump (the
// Python module's trap) skips no destructor and no held lock.
#include <kinevo/kinevo.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "platform/kinevo/src/batch_call_lock.h"
#include "platform/kinevo/src/batch_fields.h"
#include "platform/kinevo/src/batch_impl.h"
#include "platform/kinevo/src/batch_log.h"
#include "platform/kinevo/src/internal.h"

using kinevo::batch::CheckIds;
using kinevo::batch::DataField;
using kinevo::batch::Failure;
using kinevo::batch::FieldRef;
using kinevo::batch::Format;
using kinevo::batch::Guarded;
using kinevo::batch::LogArgs;
using kinevo::batch::LogCall;
using kinevo::batch::LogValue;
using kinevo::batch::Mirror;
using kinevo::batch::ModelField;

// Load() and Store() copy this table as one block of sizeof(d->warning) bytes into a row of
// kvNWARNING * 2 ints. If the sizes differed, the copies would run into the next simulation's row.
static_assert(sizeof(kvData::warning) == sizeof(int) * kvNWARNING * 2,
              "kvb_warning rows are the data's warning table");

// Also runs for a half-built batch when MakeBatch() throws, so it relies on the lists holding just
// what was really made. `models` is not walked: its entries point either to `model` or into
// `own_models`, and freeing through it would delete shared models more than once.
kvBatch_::~kvBatch_() {
  workers.reset();  // joins persistent workers before their simulations go
  for (kvData* d : data) kv_deleteData(d);
  for (kvModel* m : own_models) kv_deleteModel(m);
  kv_deleteModel(model);
}

namespace {

// memcpy that accepts the null pointers of empty arrays.
void CopyBytes(void* dst, const void* src, size_t n) {
  if (n) std::memcpy(dst, src, n);
}

}  // namespace

namespace kinevo::batch {

// Longer messages are cut to kvLOGMESSAGE - 1 characters, because vsnprintf keeps room for the
// closing NUL.
std::string Format(const char* fmt, ...) {
  char buf[kvLOGMESSAGE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Throws Failure, so it must be called inside Guarded(). A null `ids` has nothing to check beyond
// the count. With nsim = 4 the ids 0 to 3 pass and 4 is refused.
void CheckIds(const kvBatch* b, const char* call, const int* ids, int n) {
  if (n < 0) throw Failure{Format("%s: negative id count %d", call, n)};
  for (int i = 0; ids && i < n; i++) {
    if (ids[i] < 0 || ids[i] >= b->nsim)
      throw Failure{Format("%s: simulation id %d out of range [0, %d)", call, ids[i], b->nsim)};
  }
}

// Records where each simulation's field lies, in its data for outputs and in its model for
// expansions. A field that is unknown or has another size than the mirror's row leaves null, which
// Load() and Store() take as nothing to copy. Must be run again whenever the memory behind the
// pointers is replaced.
void FindSources(kvBatch* b, const std::string& name, Mirror* mirror, bool output) {
  mirror->source.assign(b->nsim, nullptr);
  for (int sim = 0; sim < b->nsim; sim++) {
    FieldRef f;
    bool known = output ? DataField(b->models[sim], b->data[sim], name.c_str(), &f)
                        : ModelField(b->models[sim], name.c_str(), &f);
    if (known && f.bytes() == mirror->rowbytes) mirror->source[sim] = f.ptr;
  }
}

// Gives every simulation a model of its own, so that expanded values written for one don't show up
// in the others. Does nothing when that is already so.
void OwnModelEach(kvBatch* b) {
  if (b->model_each) return;
  std::vector<kvModel*> copies;
  // All copies are made before the batch is changed. If one fails, those already made are deleted
  // and the batch keeps its models.
  try {
    copies.reserve(b->nsim);
    for (int sim = 0; sim < b->nsim; sim++) {
      kvModel* copy = kv_copyModel(nullptr, b->models[sim]);
      if (!copy) throw Failure{"could not copy the model"};
      copies.push_back(copy);
    }
  } catch (...) {
    for (kvModel* c : copies) kv_deleteModel(c);
    throw;
  }
  for (kvModel* m : b->own_models) kv_deleteModel(m);
  b->own_models = copies;
  b->models = std::move(copies);
  b->model_each = true;
  // A source pointer must lead into the simulation's own copy, so it is looked up again there.
  // Entries that were null stay null.
  for (auto& [name, mirror] : b->expansions) {
    for (int sim = 0; sim < b->nsim; sim++) {
      FieldRef f;
      if (mirror.source[sim] && ModelField(b->models[sim], name.c_str(), &f))
        mirror.source[sim] = f.ptr;
    }
  }
}

// Brings one simulation's buffers into its engine structs: expanded fields into the model, the
// state row and the warnings into the data. Nothing is recomputed, so derived arrays in the data
// keep their earlier values.
void Load(kvBatch* b, int sim) {
  kvData* d = b->data[sim];
  for (auto& [name, mirror] : b->expansions) {
    if (void* field = mirror.source[sim])
      CopyBytes(field, mirror.rows.data() + sim * mirror.rowbytes, mirror.rowbytes);
  }
  // Rows lie one after another: with nstate = 10, simulation 2 starts at element 20. The size_t
  // cast keeps the product from overflowing an int in large batches.
  const kvtNum* row = b->state.data() + size_t(sim) * b->nstate;
  const size_t nsegment = b->layout.size();
  // One pointer per simulation and segment, in the order MakeBatch() filled them. With 3 segments,
  // simulation 2 uses entries 6 to 8.
  kvtNum* const* where = b->segment_data.data() + size_t(sim) * nsegment;
  for (size_t k = 0; k < nsegment; k++) {
    const kinevo::batch::StateSegment& s = b->layout[k];
    if (kvtNum* p = where[k]) {
      std::memcpy(p, row + s.offset, sizeof(kvtNum) * size_t(s.size));
    } else {  // eq_active
      // These flags are not stored as kvtNum, so they have no pointer in the table and are
      // converted one by one. A nonzero number counts as on, so 0.5 in the buffer becomes 1.
      for (int i = 0; i < s.size; i++) d->eq_active[i] = row[s.offset + i] != 0;
    }
  }
  std::memcpy(d->warning, b->warning.data() + size_t(sim) * kvNWARNING * 2, sizeof(d->warning));
}

// The reverse of Load() for state and warnings, and it also refreshes the output rows. Expansions
// are not copied back, since their buffers are the source and the models follow them.
void Store(kvBatch* b, int sim) {
  const kvData* d = b->data[sim];
  kvtNum* row = b->state.data() + size_t(sim) * b->nstate;
  const size_t nsegment = b->layout.size();
  kvtNum* const* where = b->segment_data.data() + size_t(sim) * nsegment;
  for (size_t k = 0; k < nsegment; k++) {
    const kinevo::batch::StateSegment& s = b->layout[k];
    if (const kvtNum* p = where[k]) {
      std::memcpy(row + s.offset, p, sizeof(kvtNum) * size_t(s.size));
    } else {  // eq_active
      for (int i = 0; i < s.size; i++) row[s.offset + i] = d->eq_active[i];
    }
  }
  std::memcpy(b->warning.data() + size_t(sim) * kvNWARNING * 2, d->warning, sizeof(d->warning));
  for (auto& [name, mirror] : b->outputs) {
    // An output without a source keeps the row it had.
    if (const void* field = mirror.source[sim])
      CopyBytes(mirror.rows.data() + sim * mirror.rowbytes, field, mirror.rowbytes);
  }
}

}  // namespace kinevo::batch

namespace {

// Builds the whole batch or throws. The unique_ptr deletes what exists so far on a throw, and
// release() hands the finished batch to the caller. Arguments are expected to be checked already
// by kvb_makeBatch().
kvBatch* MakeBatch(const kvModel* m, int nsim, const kvbConfig& cfg) {
  auto b = std::make_unique<kvBatch>();
  b->nsim = nsim;
  b->persistent = cfg.persistent;
  // A thread count of 0 means one per hardware thread. hardware_concurrency() may return 0 when it
  // can't tell, so at least one is taken.
  b->nthread =
      cfg.nthread > 0 ? cfg.nthread : int(std::max(1u, std::thread::hardware_concurrency()));
  // The batch works on a private copy, so the caller may change or delete its model afterwards.
  b->model = kv_copyModel(nullptr, m);
  if (!b->model) throw Failure{"kvb_makeBatch: could not copy the model"};
  b->nstate = kv_stateSize(b->model, kvSTATE_FULL);
  b->models.assign(nsim, b->model);  // shared until a simulation needs its own
  // With the room reserved, push_back can't fail between making a data and storing it, so none is
  // lost when something throws.
  b->data.reserve(nsim);
  for (int i = 0; i < nsim; i++) {
    kvData* d = kv_makeData(b->model);
    if (!d) throw Failure{"kvb_makeBatch: could not make the data"};
    b->data.push_back(d);
  }
  b->state.assign(size_t(nsim) * b->nstate, 0);
  b->warning.assign(size_t(nsim) * kvNWARNING * 2, 0);
  b->status.assign(nsim, kinevo::batch::kStatusOk);
  b->error.assign(nsim, std::string());
  // Lays the state components side by side in bit order and leaves empty ones out of the layout.
  // Sizes 1, 3, 0, 2 give segments at offsets 0, 1 and 4. kvb_stateComponent() adds up the same
  // sizes, so both must use the same order.
  for (int c = 0, offset = 0; c < kvNSTATE; c++) {
    int size = kinevo::internal::ComponentSize(b->model, c);
    if (size > 0) b->layout.push_back({c, offset, size});
    offset += size > 0 ? size : 0;
  }
  // Filled simulation by simulation and in layout order, which is how Load() and Store() index it.
  // The pointers are taken once, so the data objects must stay where they are for the batch's
  // whole life.
  b->segment_data.reserve(size_t(nsim) * b->layout.size());
  for (int i = 0; i < nsim; i++) {
    for (const kinevo::batch::StateSegment& s : b->layout)
      b->segment_data.push_back(kinevo::internal::ComponentData(b->data[i], s.component));
  }
  b->work.slot.assign(nsim, -1);
  // Puts the freshly made data's values into the state rows, which were just zeros until here. It
  // needs the layout and the segment pointers above.
  for (int i = 0; i < nsim; i++) kinevo::batch::Store(b.get(), i);
  // Workers come last, when the buffers and simulations they work on are complete.
  b->workers = std::make_unique<kinevo::batch::Workers>(b->nthread, b->persistent);
  return b.release();
}

// Shared body of kvb_output / kvb_expand / kvb_expanded.
enum class View { kOutput, kExpand, kExpanded };

// Returns the mirror's rows, or null without an error for a name it doesn't know. kOutput and
// kExpand create a missing mirror on first use, while kExpanded just looks one up and so never
// changes the models. The call lock is held throughout, because the tables and models are changed
// here.
void* NamedView(kvBatch* b, const char* name, View view, int* a, int* bsize, const char* call) {
  kinevo::batch::CallLock lock(b, call);
  auto& table = view == View::kOutput ? b->outputs : b->expansions;
  auto found = table.find(name);
  Mirror* mirror = found == table.end() ? nullptr : &found->second;
  if (!mirror && view != View::kExpanded) {
    FieldRef first;
    bool known = view == View::kOutput ? DataField(b->models[0], b->data[0], name, &first)
                                       : ModelField(b->models[0], name, &first);
    if (!known) return nullptr;
    Mirror fresh;
    fresh.rowbytes = first.bytes();
    fresh.count = int(first.count);
    fresh.elemsize = int(first.elemsize);
    // At least one byte is allocated, so a known field with no elements still gives a non-null
    // pointer and isn't mistaken for an unknown name.
    fresh.rows.assign(std::max<size_t>(1, size_t(b->nsim) * fresh.rowbytes), 0);
    // Every simulation's row starts from its own current values, which differ after
    // kvb_setModels() with different models. All rows share one size, so a simulation whose field
    // has another size can't be held.
    for (int sim = 0; sim < b->nsim; sim++) {
      FieldRef f;
      if (view == View::kOutput)
        DataField(b->models[sim], b->data[sim], name, &f);
      else
        ModelField(b->models[sim], name, &f);
      if (f.bytes() != fresh.rowbytes)
        throw Failure{
            Format("kvb_expand: '%s' has different sizes in the simulations' models", name)};
      CopyBytes(fresh.rows.data() + sim * fresh.rowbytes, f.ptr, fresh.rowbytes);
    }
    // Each simulation's copy is written into its model before every call.
    if (view == View::kExpand) kinevo::batch::OwnModelEach(b);
    // The mirror enters the table only after the steps that may fail on sizes or model copies, so
    // such a failure leaves no entry behind.
    auto added = table.emplace(name, std::move(fresh)).first;
    try {
      FindSources(b, added->first, &added->second, view == View::kOutput);
    } catch (...) {
      table.erase(added);  // Load and Store expect every mirror to know its sources
      throw;
    }
    mirror = &added->second;
  }
  // Reached by kExpanded for a field that was not expanded before. The two size outputs are left
  // untouched then.
  if (!mirror) return nullptr;
  *a = mirror->count;
  *bsize = mirror->elemsize;
  return mirror->rows.data();
}

// Adds logging, argument checks and error reporting around NamedView(). A null result therefore
// has two meanings: with a reported error the call failed, without one the name has no such view.
void* NamedViewCall(kvBatch* b, const char* call, const char* name, View view, int* a, int* bsize) {
  LogArgs args{call};
  args.batch = b;
  args.name = name;
  LogCall(args, nullptr);
  kinevo::internal::Enter(call);
  char err[kvLOGMESSAGE] = "";
  void* result = nullptr;
  bool ok = Guarded(err, sizeof err, [&] {
    if (!b || !name || !a || !bsize) throw Failure{Format("%s: null argument", call)};
    result = NamedView(b, name, view, a, bsize, call);
  });
  if (!ok) {
    // Runs after Guarded() has returned, when the call lock is released. The text goes through
    // "%s" because it can contain the caller's field name with percent signs.
    kvu_error("%s", err);
    return nullptr;
  }
  return result;
}

}  // namespace

extern "C" {

void kvb_defaultConfig(kvbConfig* cfg) {
  if (!cfg) return;
  // Clearing the whole struct also sets fields that have no line of their own below.
  std::memset(cfg, 0, sizeof(*cfg));
  cfg->nthread = 0;
  cfg->persistent = false;
}

kvBatch* kvb_makeBatch(const kvModel* m, int nsim, const kvbConfig* cfg, char* err, int errsz) {
  {
    LogArgs args{"kvb_makeBatch"};
    // A null configuration is logged as -1, which can't be confused with the defaults of 0. The
    // entry with a null name ends the list.
    LogValue values[] = {{"model", int64_t(reinterpret_cast<intptr_t>(m))},
                         {"nsim", nsim},
                         {"nthread", cfg ? cfg->nthread : -1},
                         {"persistent", cfg ? int(cfg->persistent) : -1},
                         {nullptr, 0}};
    LogCall(args, values);
  }
  kinevo::internal::Enter("kvb_makeBatch");
  // An empty text on success lets callers tell an old message from a new one. The size check
  // allows a call without an error buffer.
  if (err && errsz > 0) err[0] = 0;
  if (!m) {
    kinevo::internal::SetError(err, errsz, "model is null");
    return nullptr;
  }
  if (nsim < 1) {
    kinevo::internal::SetError(err, errsz, "nsim must be positive, got %d", nsim);
    return nullptr;
  }
  kvbConfig defaults;
  kvb_defaultConfig(&defaults);
  const kvbConfig& config = cfg ? *cfg : defaults;
  // Zero passes, since MakeBatch() turns it into the hardware's thread count.
  if (config.nthread < 0) {
    kinevo::internal::SetError(err, errsz, "nthread must not be negative, got %d", config.nthread);
    return nullptr;
  }
  if (kv_validateModel(m, err, errsz) != 0) return nullptr;
  char what[64];
  std::snprintf(what, sizeof what, "kvb_makeBatch: %d simulations", nsim);
  // The estimate is compared with the limit before anything is allocated, so a huge nsim ends in a
  // clear error instead of failing halfway through the copies.
  if (!kinevo::internal::WithinMemoryLimit(kinevo::internal::BatchMemory(m, nsim), what, err,
                                           errsz)) {
    return nullptr;
  }

  char msg[kvLOGMESSAGE] = "";
  kvBatch* batch = nullptr;
  // Guarded() turns exceptions into text, so none crosses the C interface. On failure `batch` is
  // still null and MakeBatch() has cleaned up after itself.
  if (!Guarded(msg, sizeof msg, [&] { batch = MakeBatch(m, nsim, config); })) {
    kinevo::internal::SetError(err, errsz, "%s", msg);
    return nullptr;
  }
  return batch;
}

// Null is accepted. Pointers obtained from the batch, such as its state rows or named views, are
// invalid afterwards.
void kvb_deleteBatch(kvBatch* b) {
  kinevo::internal::Enter("kvb_deleteBatch");
  if (!b) return;
  kinevo::batch::CountDelete();
  delete b;
}

// These getters accept a null batch and answer 0 or null without reporting an error.
int kvb_nsim(const kvBatch* b) {
  return b ? b->nsim : 0;
}
int kvb_nthread(const kvBatch* b) {
  return b ? b->nthread : 0;
}
int kvb_nstate(const kvBatch* b) {
  return b ? b->nstate : 0;
}
int kvb_persistent(const kvBatch* b) {
  return b ? int(b->persistent) : 0;
}
const kvModel* kvb_model(const kvBatch* b) {
  return b ? b->model : nullptr;
}

// The buffer belongs to the batch and holds nsim rows of nstate numbers. Values written here reach
// a simulation when Load() next runs for it.
kvtNum* kvb_state(kvBatch* b) {
  return b ? b->state.data() : nullptr;
}
int* kvb_warning(kvBatch* b) {
  return b ? b->warning.data() : nullptr;
}
int* kvb_status(kvBatch* b) {
  return b ? b->status.data() : nullptr;
}

// An id out of range gives an empty text rather than an error. The pointer refers to the batch's
// own string and is good until that entry changes or the batch goes.
const char* kvb_error(kvBatch* b, int sim) {
  if (!b || sim < 0 || sim >= b->nsim) return "";
  return b->error[sim].c_str();
}

void* kvb_output(kvBatch* b, const char* name, int* a, int* bsize) {
  return NamedViewCall(b, "kvb_output", name, View::kOutput, a, bsize);
}

void* kvb_expand(kvBatch* b, const char* name, int* a, int* bsize) {
  return NamedViewCall(b, "kvb_expand", name, View::kExpand, a, bsize);
}

void* kvb_expanded(kvBatch* b, const char* name, int* a, int* bsize) {
  return NamedViewCall(b, "kvb_expanded", name, View::kExpanded, a, bsize);
}

// Returns where the component starts in simulation 0's row. The same component of simulation i
// lies i * nstate elements further on.
kvtNum* kvb_stateComponent(kvBatch* b, int component, int* size) {
  {
    LogArgs args{"kvb_stateComponent"};
    args.batch = b;
    LogValue values[] = {{"component", component}, {nullptr, 0}};
    LogCall(args, values);
  }
  kinevo::internal::Enter("kvb_stateComponent");
  if (!b) {
    kvu_error("kvb_stateComponent: null batch");
    return nullptr;
  }
  unsigned bits = unsigned(component);
  // A number with one bit set has nothing in common with itself minus one: 8 & 7 is 0, while 6 & 5
  // is 4. Zero would pass that test, so it is refused first; otherwise the search loop below would
  // find no matching bit.
  if (component <= 0 || bits > kvSTATE_FULL || (bits & (bits - 1)) != 0) {
    kvu_error("kvb_stateComponent: %d is not one state component", component);
    return nullptr;
  }
  // Adds the sizes of the components below the wanted bit. For component 4 the loop stops at index
  // 2, after adding components 0 and 1.
  int offset = 0, index = 0;
  while ((1u << index) != bits) offset += kinevo::internal::ComponentSize(b->model, index++);
  if (size) *size = kinevo::internal::ComponentSize(b->model, index);
  return b->state.data() + offset;
}

int kvb_getModel(kvBatch* b, int sim, kvModel* dst) {
  {
    LogArgs args{"kvb_getModel"};
    args.batch = b;
    LogValue values[] = {
        {"sim", sim}, {"dst", int64_t(reinterpret_cast<intptr_t>(dst))}, {nullptr, 0}};
    LogCall(args, values);
  }
  kinevo::internal::Enter("kvb_getModel");
  char err[kvLOGMESSAGE] = "";
  bool ok = Guarded(err, sizeof err, [&] {
    if (!b || !dst) throw Failure{"kvb_getModel: null argument"};
    // The id is checked before it is used as an index into the models.
    CheckIds(b, "kvb_getModel", &sim, 1);
    kinevo::batch::CallLock lock(b, "kvb_getModel");
    kinevo::batch::Load(b, sim);  // the model as the simulation's next call would see it
    // The copy goes into the caller's existing arrays, so the counts must agree or it would not
    // fit them.
    if (!kinevo::batch::SameCounts(dst, b->models[sim]))
      throw Failure{"kvb_getModel: the destination model has other sizes than the simulation's"};
    kv_copyModel(dst, b->models[sim]);
  });
  if (!ok) {
    kvu_error("%s", err);
    return -1;
  }
  return 0;
}

// Fills the caller's data with the simulation's. State, warnings and expanded fields are current
// after Load(), while derived arrays are as the last call left them.
int kvb_getData(kvBatch* b, int sim, kvData* dst) {
  {
    LogArgs args{"kvb_getData"};
    args.batch = b;
    LogValue values[] = {
        {"sim", sim}, {"dst", int64_t(reinterpret_cast<intptr_t>(dst))}, {nullptr, 0}};
    LogCall(args, values);
  }
  kinevo::internal::Enter("kvb_getData");
  char err[kvLOGMESSAGE] = "";
  bool ok = Guarded(err, sizeof err, [&] {
    if (!b || !dst) throw Failure{"kvb_getData: null argument"};
    CheckIds(b, "kvb_getData", &sim, 1);
    kinevo::batch::CallLock lock(b, "kvb_getData");
    kinevo::batch::Load(b, sim);  // the buffers may have been written through their views
    // Data made for a model of other sizes has arrays of other lengths, so the signatures are
    // compared before the copy.
    if (dst->signature != b->data[sim]->signature)
      throw Failure{"kvb_getData: the destination data was made for a model of other sizes"};
    kv_copyData(dst, b->models[sim], b->data[sim]);
  });
  if (!ok) {
    kvu_error("%s", err);
    return -1;
  }
  return 0;
}

// Replaces the simulations' models; null `models` returns them to the batch's own model. State
// rows and warnings are not changed.
int kvb_setModels(kvBatch* b, const kvModel** models) {
  {
    LogArgs args{"kvb_setModels"};
    args.batch = b;
    args.models = models;
    args.nmodels = b ? b->nsim : 0;
    LogCall(args, nullptr);
  }
  kinevo::internal::Enter("kvb_setModels");
  char err[kvLOGMESSAGE] = "";
  bool ok = Guarded(err, sizeof err, [&] {
    if (!b) throw Failure{"kvb_setModels: null batch"};
    kinevo::batch::CallLock lock(b, "kvb_setModels");
    // Check every model before changing anything.
    for (int i = 0; models && i < b->nsim; i++) {
      // Everything that depends on the caller's models is tested in this loop, so a bad model at
      // the end of the list can't leave the earlier simulations already switched.
      const kvModel* m = models[i];
      if (!m) throw Failure{Format("kvb_setModels: model %d is null", i)};
      char why[kvLOGMESSAGE];
      if (kv_validateModel(m, why, sizeof why) != 0)
        throw Failure{Format("kvb_setModels: model %d is not valid: %s", i, why)};
      // Each simulation keeps its data, which fits only a model of the same sizes.
      if (!kinevo::batch::SameCounts(m, b->model))
        throw Failure{Format("kvb_setModels: model %d has other sizes than the batch's model", i)};
      // An expanded field's rows have a fixed size, so a new model must have the field with the
      // same number of bytes.
      for (auto& [name, mirror] : b->expansions) {
        FieldRef f;
        if (!ModelField(m, name.c_str(), &f) || f.bytes() != mirror.rowbytes)
          throw Failure{Format("kvb_setModels: model %d has another size of the expanded '%s'", i,
                               name.c_str())};
      }
    }
    // Simulations given the same model share one copy of it, unless expansions need a model
    // per simulation; without models they all share the batch's own model again.
    const bool each = !b->expansions.empty();
    // Starts with everybody on the batch's own model, which is the final answer when there are
    // neither models nor expansions: the loop below is skipped and no copy is made.
    std::vector<kvModel*> chosen(b->nsim, b->model);
    std::vector<kvModel*> copies;
    try {
      std::unordered_map<const kvModel*, kvModel*> copy_of;
      // For four simulations given A, A, B, A and no expansions, two copies are made and the first
      // is used three times. With expansions the search is bypassed and four copies are made.
      for (int i = 0; (models || each) && i < b->nsim; i++) {
        const kvModel* source = models ? models[i] : b->model;
        auto found = each ? copy_of.end() : copy_of.find(source);
        if (found != copy_of.end()) {
          chosen[i] = found->second;
          continue;
        }
        kvModel* copy = kv_copyModel(nullptr, source);
        if (!copy) throw Failure{"kvb_setModels: could not copy a model"};
        copies.push_back(copy);
        if (!each) copy_of.emplace(source, copy);
        chosen[i] = copy;
      }
    } catch (...) {
      // The old models are still in use at this point, so deleting the new copies restores the
      // state before the call.
      for (kvModel* c : copies) kv_deleteModel(c);
      throw;
    }
    // From here on the old copies are gone, so the lists are replaced by moves, which don't
    // allocate.
    for (kvModel* m : b->own_models) kv_deleteModel(m);
    b->own_models = std::move(copies);
    b->models = std::move(chosen);
    b->model_each = each;
    for (int i = 0; i < b->nsim; i++) {
      // The expansions now start from the new models' values.
      for (auto& [name, mirror] : b->expansions) {
        FieldRef f;
        ModelField(b->models[i], name.c_str(), &f);
        // The rows are overwritten in place, so pointers handed out by kvb_expand() stay good, but
        // values written through them are lost. Outputs need no such step, since their sources lie
        // in the data objects, which are kept.
        CopyBytes(mirror.rows.data() + i * mirror.rowbytes, f.ptr, mirror.rowbytes);
        mirror.source[i] = f.ptr;
      }
    }
  });
  if (!ok) {
    kvu_error("%s", err);
    return -1;
  }
  return 0;
}

}  // extern "C"
