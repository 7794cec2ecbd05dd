// Test knob: the log of kvb_* calls (see batch_log.h and kinevo/kvtest_batch.h).
#include "platform/kinevo/src/batch_log.h"

#include <kinevo/kvtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/kinevo/src/engine_lock_knob.h"
#include "platform/kinevo/src/fork_handlers.h"
#include "platform/kinevo/src/internal.h"
#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"

namespace {

// Keeps a readable record of batch calls while recording is on. LogCall turns the arguments of a
// call into an Entry and appends it to one process-wide deque under a mutex; the extern "C"
// functions read entries back by index, oldest first. Strings and int lists are copied, so the
// caller's buffers may go away afterwards, while batches, models and destinations are kept as bare
// addresses that are not followed. Clearing drops the entries and the delete count together.
struct Record {
  std::optional<std::string> field;
  int spec;
  void* dest;
};

struct Entry {
  std::string call;
  std::map<std::string, int64_t> values;
  // Empty optional both when the call takes no ids and when it passed null; the "ids_null" value,
  // present only in the second case, tells them apart.
  std::optional<std::vector<int>> ids;
  std::optional<std::vector<int>> keyframe;
  std::optional<std::string> name;
  std::optional<std::vector<const void*>> models;
  std::vector<Record> records;
};

struct Log {
  std::mutex mutex;
  std::deque<Entry> entries;  // push_back keeps earlier entries in place
  int deletes = 0;
};

// Made as the library loads, never destroyed: batches may be freed at exit.
[[gnu::init_priority(kinevo::kMadeAtLoad)]] kinevo::NeverDestroyed<Log> batch_call_log;

Log& TheLog() {
  return *batch_call_log;
}

// A function, because MutexHeldAcrossFork names its mutex through a template argument and the log
// is reached through an object made at run time.
std::mutex& LogMutex() {
  return batch_call_log->mutex;
}

constexpr int64_t kNoValue = -999999;

// Copies at most `max` ints; returns the count, or -1 for a null list.
int CopyList(const std::optional<std::vector<int>>& list, int* out, int max) {
  // -1 keeps a null list apart from an empty one, which returns 0.
  if (!list) return -1;
  for (int i = 0; i < max && i < int(list->size()); i++) out[i] = (*list)[i];
  // The full length, even when fewer were written: five ids with max 3 fill three slots and return
  // 5, so a caller can see the cut.
  return int(list->size());
}

}  // namespace

namespace kinevo::internal {

ForkHandlers BatchCallLogForkHandlers() {
  return MutexHeldAcrossFork<&LogMutex>();
}

}  // namespace kinevo::internal

namespace kinevo::batch {

// The entry is built before the mutex is taken, so copying the arguments does not hold up other
// threads.
void LogCall(const LogArgs& args, const LogValue* values) {
  if (!kinevo::internal::Recording()) return;
  Entry e;
  e.call = args.call;
  e.values["batch"] = int64_t(reinterpret_cast<intptr_t>(args.batch));
  if (args.has_ids) {
    e.values["n"] = args.n;
    e.values["ids_null"] = args.ids ? 0 : 1;
    // A negative n gives an empty list, while values["n"] keeps the number as passed.
    if (args.ids) e.ids.emplace(args.ids, args.ids + (args.n > 0 ? args.n : 0));
  }
  // A negative count means the call has no such argument, so no "keyframe_null" is stored; nmodels
  // below works the same way.
  if (args.nkeyframe >= 0) {
    e.values["keyframe_null"] = args.keyframe ? 0 : 1;
    if (args.keyframe) e.keyframe.emplace(args.keyframe, args.keyframe + args.nkeyframe);
  }
  if (args.name) e.name = args.name;
  if (args.nmodels >= 0) {
    e.values["models_null"] = args.models ? 0 : 1;
    if (args.models) e.models.emplace(args.models, args.models + args.nmodels);
  }
  for (int r = 0; args.recs && r < args.nrec; r++) {
    const kvbRolloutRecord& rec = args.recs[r];
    Record copy{std::nullopt, rec.spec, rec.dest};
    if (rec.field) copy.field = rec.field;
    e.records.push_back(copy);
  }
  // The array ends at the first null key. A key already set above, such as "n", is overwritten.
  for (const LogValue* v = values; v && v->key; v++) e.values[v->key] = v->value;
  std::lock_guard<std::mutex> lock(TheLog().mutex);
  TheLog().entries.push_back(std::move(e));
}

void CountDelete() {
  if (!kinevo::internal::Recording()) return;
  std::lock_guard<std::mutex> lock(TheLog().mutex);
  TheLog().deletes++;
}

}  // namespace kinevo::batch

extern "C" {

void kvtest_batchLogClear(void) {
  std::lock_guard<std::mutex> lock(TheLog().mutex);
  TheLog().entries.clear();
  TheLog().deletes = 0;
}

int kvtest_batchLogSize(void) {
  std::lock_guard<std::mutex> lock(TheLog().mutex);
  // Runs with the log mutex held, so other users of the log wait until it returns.
  kinevo::internal::PassLockKnob(kinevo::internal::EngineLock::BATCH_LOG);
  return int(TheLog().entries.size());
}

// Entries are only appended (in place) or cleared together, so pointers into an entry stay valid
// until the next kvtest_batchLogClear.
static const Entry* EntryAt(int i) {
  std::lock_guard<std::mutex> lock(TheLog().mutex);
  if (i < 0 || i >= int(TheLog().entries.size())) return nullptr;
  return &TheLog().entries[i];
}

const char* kvtest_batchLogCall(int i) {
  const Entry* e = EntryAt(i);
  return e ? e->call.c_str() : nullptr;
}

int64_t kvtest_batchLogValue(int i, const char* key) {
  const Entry* e = EntryAt(i);
  // A missing entry, a null key and an absent key all give kNoValue, as would a stored value equal
  // to it.
  if (!e || !key) return kNoValue;
  auto it = e->values.find(key);
  return it == e->values.end() ? kNoValue : it->second;
}

int kvtest_batchLogIds(int i, int* out, int max) {
  const Entry* e = EntryAt(i);
  return e ? CopyList(e->ids, out, max) : -1;
}

int kvtest_batchLogKeyframe(int i, int* out, int max) {
  const Entry* e = EntryAt(i);
  return e ? CopyList(e->keyframe, out, max) : -1;
}

const char* kvtest_batchLogName(int i) {
  const Entry* e = EntryAt(i);
  return e && e->name ? e->name->c_str() : nullptr;
}

int kvtest_batchLogModels(int i, const void** out, int max) {
  const Entry* e = EntryAt(i);
  if (!e || !e->models) return -1;
  for (int k = 0; k < max && k < int(e->models->size()); k++) out[k] = (*e->models)[k];
  return int(e->models->size());
}

// Returns 0 and leaves the outputs untouched when the entry or record does not exist. Each output
// may be null to skip it.
int kvtest_batchLogRecord(int i, int r, const char** field, int* spec, void** dest) {
  const Entry* e = EntryAt(i);
  if (!e || r < 0 || r >= int(e->records.size())) return 0;
  const Record& rec = e->records[r];
  if (field) *field = rec.field ? rec.field->c_str() : nullptr;
  if (spec) *spec = rec.spec;
  if (dest) *dest = rec.dest;
  return 1;
}

int kvtest_batchDeleteCount(void) {
  std::lock_guard<std::mutex> lock(TheLog().mutex);
  return TheLog().deletes;
}

}  // extern "C"
