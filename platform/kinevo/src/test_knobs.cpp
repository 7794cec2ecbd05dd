// Test-only knobs (kvtest.h): scripted messages, slot firing, the interpreter-lock probe, blocking.
#include "platform/kinevo/src/internal.h"

#include <kinevo/kvtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/kinevo/src/engine_lock_knob.h"
#include "platform/kinevo/src/fork_handlers.h"
#include "platform/process/never_destroyed.h"

namespace kinevo::internal {
int TestErrorCount();
void TestLastError(char* out, size_t n);
void TestResetErrors();
int ProviderRegistrations();
void ClearProviders();
}  // namespace kinevo::internal

namespace {

// A scripted message (slot empty) or a scripted slot firing, due at the next entry into `call`.
struct Scripted {
  // Enter compares this by content, while the call counters below compare literal addresses.
  std::string call;
  int level;
  // Kept apart from the prefix text so that a null prefix reaches the handlers as null again and
  // not as an empty string.
  bool has_prefix;
  std::string prefix;
  std::string text;
  // Enter tells the two kinds apart by this string alone, which is why kvtest_scriptFire turns
  // away an empty slot name.
  std::string slot;
  // Both pointers are borrowed: whoever scripts a firing keeps the model and data alive until the
  // entry has fired or kvtest_reset has dropped it.
  const kvModel* m = nullptr;
  kvData* d = nullptr;
  int arg = 0;
};

// Entries of engine calls, counted without a lock so that batch workers calling kv_step never
// wait on each other. Keyed by the call-site literal; kvtest_callCount adds up equal names.
struct CallCounter {
  // Null while the entry is free. It is claimed once by compare-and-swap and stays claimed;
  // kvtest_reset zeroes the count but leaves the name, so the same literal finds its entry again.
  std::atomic<const char*> name{nullptr};
  std::atomic<int> count{0};
};
constexpr size_t kCallCounters = 256;
CallCounter call_counters[kCallCounters];

// kvtest_setRecording: the call counters and the batch call log grow only while it is on.
std::atomic<bool> recording{false};

// Open addressing with linear probing, keyed by the address of the literal. Address 0x1008 gives
// 513 after the shift and starts at entry 1 (513 % 256); if another literal holds it, the search
// goes on to entry 2 and wraps at the end. When all entries belong to other literals, the call
// goes uncounted.
void CountCall(const char* call) {
  size_t start = (reinterpret_cast<uintptr_t>(call) >> 3) % kCallCounters;
  for (size_t probe = 0; probe < kCallCounters; ++probe) {
    CallCounter& counter = call_counters[(start + probe) % kCallCounters];
    const char* name = counter.name.load(std::memory_order_acquire);
    if (name == nullptr) {
      const char* empty = nullptr;
      // Two threads may race for the same free entry. The loser gets the winner's name back in
      // empty; if that is the same literal, it still counts here, otherwise it probes on.
      if (counter.name.compare_exchange_strong(empty, call, std::memory_order_acq_rel))
        name = call;
      else
        name = empty;
    }
    // Comparing pointers avoids a strcmp on each engine call. The same text at two addresses
    // simply takes two entries.
    if (name == call) {
      counter.count.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
}

struct Knobs {
  // Guards the non-atomic members. The atomics are written with it held and read without it on
  // Enter's fast path.
  std::mutex mutex;
  std::vector<Scripted> scripted;
  // Last GilHeld() result per call name, overwritten at each probed entry.
  std::map<std::string, int> gil;
  std::map<std::string, int> callbacks;
  bool probe = false;
  // Armed by kvtest_blockNext and cleared by the first matching entry, so one arming stops one
  // thread. Empty means nothing is armed.
  std::string block_call;
  // True while a thread waits inside Enter; kvtest_waitBlocked waits for it.
  bool blocked = false;
  bool released = false;
  // Shared by both directions, the blocked thread announcing itself and the test releasing it,
  // hence notify_all and a predicate on each wait.
  std::condition_variable cv;
  // What Enter() has to look at under the mutex; while all are off it only counts.
  std::atomic<bool> probe_on{false};
  std::atomic<int> nscripted{0};
  std::atomic<bool> block_armed{false};
};

// Made as the library loads (every batch call's Enter reaches it), never destroyed.
[[gnu::init_priority(kinevo::kMadeAtLoad)]] kinevo::NeverDestroyed<Knobs> test_knobs;

Knobs& K() {
  return *test_knobs;
}

// The knobs' lock is held across fork(): it is held for short stretches (a thread blocked by a
// knob waits with the lock let go). In the child, the thread a knob blocked is not there, and
// the condition's waiters stayed in the parent.
void LockKnobsForFork() {
  test_knobs->mutex.lock();
}
void UnlockKnobsInParent() {
  test_knobs->mutex.unlock();
}
// Runs in the thread that called fork(), which took the mutex in the prepare handler and so may
// unlock it here. The condition variable is rebuilt in place without running its destructor,
// because destroying one that still records waiters is undefined.
void UnlockKnobsInChild() {
  Knobs& k = *test_knobs;
  k.blocked = false;
  new (&k.cv) std::condition_variable;
  k.mutex.unlock();
}

// The interpreter's functions, when a Python interpreter is in the process: looked up as the
// library loads, when the program and the libraries it loaded before this one are in place.
struct PythonFunctions {
  using Check = int (*)();
  using Initialized = int (*)();
  // Null when no loaded library exports the symbol; GilHeld then answers -1.
  Check check = reinterpret_cast<Check>(dlsym(RTLD_DEFAULT, "PyGILState_Check"));
  Initialized initialized = reinterpret_cast<Initialized>(dlsym(RTLD_DEFAULT, "Py_IsInitialized"));
};
[[gnu::init_priority(kinevo::kMadeAtLoad)]] const PythonFunctions python_functions;

// PyGILState_Check, when a Python interpreter is in the process.
int GilHeld() {
  const PythonFunctions& f = python_functions;
  // The check is asked only of an initialized interpreter. -1 means there is none to ask, which
  // differs from 0, the lock not being held.
  if (!f.check || !f.initialized || !f.initialized()) return -1;
  return f.check() ? 1 : 0;
}

// Takes the knobs' mutex, so a scripted slot must be fired with that mutex released. The name has
// to match the one given to kvtest_callbackCount exactly.
void Count(const char* slot) {
  std::lock_guard<std::mutex> lock(K().mutex);
  K().callbacks[slot] += 1;
}

}  // namespace

namespace kinevo::internal {

ForkHandlers TestKnobsForkHandlers() {
  return {&LockKnobsForFork, &UnlockKnobsInParent, &UnlockKnobsInChild};
}

// Relaxed is enough: the flag orders no other data, and an entry racing with the switch may be
// counted or not.
bool Recording() {
  return recording.load(std::memory_order_relaxed);
}

// Engine entry points call this first. Counting comes before the early return because it depends
// on recording alone, not on the knobs. A thread that gets past the fast path does its work in a
// fixed order: probe, collect what is due, block if armed, then emit and fire.
void Enter(const char* call) {
  if (Recording()) CountCall(call);
  Knobs& k = K();
  if (!k.probe_on.load(std::memory_order_acquire) &&
      k.nscripted.load(std::memory_order_acquire) == 0 &&
      !k.block_armed.load(std::memory_order_acquire)) {
    return;
  }
  // Copy what is due into plain buffers, then emit and fire without holding the lock.
  struct Due {
    // Fixed sizes cut long strings: a prefix keeps 255 characters, a slot name 63.
    int level;
    bool has_prefix;
    char prefix[256];
    char text[kvLOGMESSAGE];
    char slot[64];
    const kvModel* m;
    kvData* d;
    int arg;
  };
  // At most eight entries go out per engine entry. With ten messages scripted for one call, the
  // first entry emits eight and the next one the remaining two, in the order they were scripted.
  Due due[8];
  int ndue = 0;
  {
    std::unique_lock<std::mutex> lock(k.mutex);
    // Probed before any blocking or firing, so it shows the lock as the caller held it on entry.
    if (k.probe) k.gil[call] = GilHeld();
    for (size_t i = 0; i < k.scripted.size() && ndue < 8;) {
      if (k.scripted[i].call != call) {
        ++i;
        continue;
      }
      // A reference into the vector, valid only until the erase below; everything needed is copied
      // out first.
      const Scripted& entry = k.scripted[i];
      Due& d = due[ndue++];
      d.level = entry.level;
      d.has_prefix = entry.has_prefix;
      std::snprintf(d.prefix, sizeof(d.prefix), "%s", entry.prefix.c_str());
      std::snprintf(d.text, sizeof(d.text), "%s", entry.text.c_str());
      std::snprintf(d.slot, sizeof(d.slot), "%s", entry.slot.c_str());
      d.m = entry.m;
      d.d = entry.d;
      d.arg = entry.arg;
      // The erase moves the next entry to index i, so i is not advanced here.
      k.scripted.erase(k.scripted.begin() + static_cast<std::ptrdiff_t>(i));
      k.nscripted.fetch_sub(1, std::memory_order_release);
    }
    if (!k.block_call.empty() && k.block_call == call) {
      // Disarmed before waiting, so other threads entering the same call pass through while this
      // one is held.
      k.block_call.clear();
      k.block_armed.store(false, std::memory_order_release);
      k.blocked = true;
      // Discards a release that came before the thread got here; only one made while it waits lets
      // it go.
      k.released = false;
      k.cv.notify_all();
      // The wait gives up the mutex, which is what lets kvtest_release and other engine calls run
      // meanwhile. What was collected above is emitted only after the release.
      k.cv.wait(lock, [&] { return k.released; });
      k.blocked = false;
    }
  }
  // The mutex has to be free by now: the counting callbacks lock it, and a handler or callback may
  // call the engine and come back into Enter. std::mutex is not recursive, so either would
  // deadlock.
  for (int i = 0; i < ndue; ++i) {
    if (due[i].slot[0] != '\0') {
      kvtest_fire(due[i].slot, due[i].m, due[i].d, due[i].arg, 0, nullptr);
    } else {
      kvtest_emit(due[i].level, due[i].has_prefix ? due[i].prefix : nullptr, due[i].text);
    }
  }
}

}  // namespace kinevo::internal

extern "C" {

// Returns the knobs to their idle state. It calls neither kvtest_clearProviders nor
// kvtest_moveCameraClear, so a test that needs those cleared calls them itself.
KV_API void kvtest_reset(void) {
  Knobs& k = K();
  {
    std::lock_guard<std::mutex> lock(k.mutex);
    kinevo::internal::PassLockKnob(kinevo::internal::EngineLock::TEST_KNOBS);
    k.scripted.clear();
    k.nscripted.store(0, std::memory_order_release);
    for (CallCounter& counter : call_counters) counter.count.store(0, std::memory_order_relaxed);
    k.gil.clear();
    k.callbacks.clear();
    k.probe = false;
    k.probe_on.store(false, std::memory_order_release);
    k.block_call.clear();
    k.block_armed.store(false, std::memory_order_release);
    // Lets go a thread that a knob still holds in Enter, so a test that ended early does not leave
    // it waiting.
    k.released = true;
    k.cv.notify_all();
  }
  recording.store(false, std::memory_order_relaxed);
  kinevo::internal::TestResetErrors();
}

KV_API void kvtest_setRecording(int on) {
  recording.store(on != 0, std::memory_order_relaxed);
}

KV_API void kvtest_scriptMessage(const char* call, int level, const char* prefix,
                                 const char* text) {
  if (!call) return;
  std::lock_guard<std::mutex> lock(K().mutex);
  Scripted entry{
      call,    level, prefix != nullptr, prefix ? prefix : "", text ? text : "", "", nullptr,
      nullptr, 0};
  // The count is raised under the same lock as the push, so it agrees with the vector whenever the
  // mutex is free.
  K().scripted.push_back(std::move(entry));
  K().nscripted.fetch_add(1, std::memory_order_release);
}

KV_API void kvtest_scriptFire(const char* call, const char* slot, const kvModel* m, kvData* d,
                              int arg) {
  if (!call || !slot || !slot[0]) return;
  std::lock_guard<std::mutex> lock(K().mutex);
  Scripted entry{call, 0, false, "", "", slot, m, d, arg};
  K().scripted.push_back(std::move(entry));
  K().nscripted.fetch_add(1, std::memory_order_release);
}

// Emits a record as the engine would: errors take the error path, other levels go to the handlers.
KV_API void kvtest_emit(int level, const char* prefix, const char* text) {
  kvLogRecord record;
  // Fields not set below reach the handlers as zero.
  std::memset(&record, 0, sizeof(record));
  record.level = level;
  // Borrowed, so it only has to outlive the dispatch below; the message is copied and cut to the
  // record's size.
  record.prefix = prefix;
  std::snprintf(record.message, sizeof(record.message), "%s", text ? text : "");
  kinevo::internal::DispatchRecord(&record);
}

KV_API int kvtest_errorCount(void) {
  return kinevo::internal::TestErrorCount();
}

KV_API const char* kvtest_lastError(void) {
  // One buffer per thread: the returned text stays until the same thread asks again.
  thread_local char text[kvLOGMESSAGE];
  kinevo::internal::TestLastError(text, sizeof(text));
  return text;
}

KV_API void kvtest_cb_user_warning(const char*) {
  Count("kvu_user_warning");
}
KV_API void* kvtest_cb_user_malloc(size_t size) {
  Count("kvu_user_malloc");
  return std::malloc(size);
}
KV_API void kvtest_cb_user_free(void* ptr) {
  Count("kvu_user_free");
  std::free(ptr);
}
KV_API void kvtest_cb_passive(const kvModel*, kvData*) {
  Count("kvcb_passive");
}
KV_API void kvtest_cb_control(const kvModel*, kvData*) {
  Count("kvcb_control");
}
KV_API int kvtest_cb_contactfilter(const kvModel*, kvData*, int, int) {
  Count("kvcb_contactfilter");
  return 0;
}
KV_API void kvtest_cb_sensor(const kvModel*, kvData*, int) {
  Count("kvcb_sensor");
}
KV_API kvtNum kvtest_cb_time(void) {
  Count("kvcb_time");
  return 0;
}
KV_API kvtNum kvtest_cb_act_dyn(const kvModel*, const kvData*, int) {
  Count("kvcb_act_dyn");
  return 0;
}
KV_API kvtNum kvtest_cb_act_gain(const kvModel*, const kvData*, int) {
  Count("kvcb_act_gain");
  return 1;
}
KV_API kvtNum kvtest_cb_act_bias(const kvModel*, const kvData*, int) {
  Count("kvcb_act_bias");
  return 0;
}

KV_API int kvtest_callbackCount(const char* slot) {
  if (!slot) return 0;
  std::lock_guard<std::mutex> lock(K().mutex);
  auto it = K().callbacks.find(slot);
  return it == K().callbacks.end() ? 0 : it->second;
}

// Fires one slot on the calling thread.
static int FireHere(const std::string& slot, const kvModel* m, kvData* d, int arg, double* result) {
  double value = 0;
  if (slot == "kvu_user_warning") {
    if (!kvu_user_warning) return 1;
    kvu_user_warning("kvtest warning");
  } else if (slot == "kvu_user_malloc") {
    if (!kvu_user_malloc) return 1;
    // A size of zero or less becomes 16 bytes. The value reported is only whether a block came
    // back, 1 or 0.
    void* p = kvu_user_malloc(static_cast<size_t>(arg > 0 ? arg : 16));
    value = p ? 1 : 0;
    if (p && kvu_user_free) kvu_user_free(p);
  } else if (slot == "kvu_user_free") {
    if (!kvu_user_free) return 1;
    kvu_user_free(nullptr);
  } else if (slot == "kvcb_passive" || slot == "kvcb_control") {
    kvfGeneric f = slot == "kvcb_passive" ? kvcb_passive : kvcb_control;
    if (!f) return 1;
    f(m, d);
  } else if (slot == "kvcb_contactfilter") {
    if (!kvcb_contactfilter) return 1;
    // The two ids are neighbours: arg 3 asks about 3 and 4.
    value = kvcb_contactfilter(m, d, arg, arg + 1);
  } else if (slot == "kvcb_sensor") {
    if (!kvcb_sensor) return 1;
    kvcb_sensor(m, d, arg);
  } else if (slot == "kvcb_time") {
    if (!kvcb_time) return 1;
    value = kvcb_time();
  } else if (slot == "kvcb_act_dyn" || slot == "kvcb_act_gain" || slot == "kvcb_act_bias") {
    kvfAct f = slot == "kvcb_act_dyn"    ? kvcb_act_dyn
               : slot == "kvcb_act_gain" ? kvcb_act_gain
                                         : kvcb_act_bias;
    if (!f) return 1;
    value = f(m, d, arg);
  } else {
    return -1;
  }
  if (result) *result = value;
  return 0;
}

KV_API int kvtest_fire(const char* slot, const kvModel* m, kvData* d, int arg, int new_thread,
                       double* result) {
  if (!slot) return -1;
  std::string name = slot;
  if (!new_thread) return FireHere(name, m, d, arg, result);
  // The worker writes to locals, and join() makes them visible here. The caller stays blocked
  // until the callback ends, so it must not hold a lock the callback needs.
  int status = 0;
  double value = 0;
  std::thread worker([&] { status = FireHere(name, m, d, arg, &value); });
  worker.join();
  if (status == 0 && result) *result = value;
  return status;
}

// Takes the function as an integer address. Since the thread is joined before returning, raw needs
// to live only for this call.
KV_API void* kvtest_callOnThread(uintptr_t fn, const void* raw) {
  if (!fn) return nullptr;
  auto call = reinterpret_cast<void* (*)(const void*)>(fn);
  void* result = nullptr;
  std::thread worker([&] { result = call(raw); });
  worker.join();
  return result;
}

KV_API void kvtest_setGilProbe(int on) {
  std::lock_guard<std::mutex> lock(K().mutex);
  K().probe = on != 0;
  K().probe_on.store(on != 0, std::memory_order_release);
}

KV_API int kvtest_gilHeld(const char* call) {
  if (!call) return -1;
  std::lock_guard<std::mutex> lock(K().mutex);
  auto it = K().gil.find(call);
  // -1 stands both for a call not probed and for a probe that found no interpreter.
  return it == K().gil.end() ? -1 : it->second;
}

KV_API int kvtest_callCount(const char* call) {
  if (!call) return 0;
  int total = 0;
  for (const CallCounter& counter : call_counters) {
    const char* name = counter.name.load(std::memory_order_acquire);
    // Compared by content, so entries for equal literals in different source files are summed: 3
    // at one address and 2 at another give 5.
    if (name && std::strcmp(name, call) == 0)
      total += counter.count.load(std::memory_order_relaxed);
  }
  return total;
}

KV_API void kvtest_blockNext(const char* call) {
  if (!call) return;
  std::lock_guard<std::mutex> lock(K().mutex);
  // There is one armed call at a time; arming another replaces it.
  K().block_call = call;
  K().released = false;
  K().block_armed.store(true, std::memory_order_release);
}

KV_API int kvtest_waitBlocked(double timeout) {
  Knobs& k = K();
  std::unique_lock<std::mutex> lock(k.mutex);
  // The timeout is in seconds. A thread that is already blocked satisfies the predicate at once.
  return k.cv.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return k.blocked; }) ? 1
                                                                                                : 0;
}

KV_API void kvtest_release(void) {
  std::lock_guard<std::mutex> lock(K().mutex);
  K().released = true;
  K().cv.notify_all();
}

KV_API int kvtest_providerRegistrations(void) {
  return kinevo::internal::ProviderRegistrations();
}

KV_API void kvtest_clearProviders(void) {
  kinevo::internal::ClearProviders();
}

}  // extern "C"
