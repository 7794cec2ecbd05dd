#include "platform/process/fork_gate.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "platform/process/fork_generation.h"
#include "platform/process/fork_handlers.h"
#include "platform/process/forked_exit.h"
#include "platform/process/never_destroyed.h"

// Asked for by every target that links the library (kv_fork_handler_list), so that the linker
// takes the library's list of fork handlers in.
extern "C" {
extern const bool kv_fork_handlers_kv_fork_gate;
const bool kv_fork_handlers_kv_fork_gate = true;
}

namespace kinevo {

namespace {

constexpr unsigned Bit(StretchKind kind) {
  return 1u << static_cast<unsigned>(kind);
}

constexpr unsigned Index(StretchKind kind) {
  return static_cast<unsigned>(kind);
}

struct HandedOff {
  StretchKind kind;
  HandedOffWait wait;
  void* work;
};

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int working[kStretchKinds] = {};  // threads inside a stretch of each kind
  int forks = 0;                    // forks waiting for the stretches to end, or under way
  // Forks through the interpreter whose thread has waited before the fork (with the interpreter
  // lock let go) and not forked yet, and the latest of their deadlines: until then at most, new
  // stretches of threads without the interpreter lock wait for them.
  int early_waits = 0;
  std::chrono::steady_clock::time_point early_until{};
  std::atomic<int (*)()> holds_interpreter_lock{nullptr};
  std::unordered_map<const void*, HandedOff> handed_off;
  std::chrono::milliseconds wait = kForkWait;
  unsigned fork_amid = 0;  // the kinds the fork under way did not find idle
  // The kinds this process (or an ancestor) was forked amid: changed by the child's fork handler
  // alone, so read without the lock, which a fork holds while it waits.
  std::atomic<unsigned> forked_amid{0};
  // The kinds the process's exit has closed (CloseForExit); read under the lock.
  std::atomic<unsigned> closed{0};
};

// Made before any thread can reach it; never destroyed: threads may reach it at exit.
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<Gate> gate;

// The calling thread's stretches of each kind, nested ones included.
thread_local constinit int depth[kStretchKinds] = {};
// The kinds the calling thread closed for the exit: its own stretches of them go on.
thread_local constinit unsigned closed_by_this_thread = 0;
// Whether the calling thread has waited before a fork it has not made yet
// (WaitForStretchesBeforeFork), and that fork's deadline.
thread_local constinit bool waited_before_fork = false;
thread_local constinit std::chrono::steady_clock::time_point fork_deadline{};

bool HoldsInterpreterLock() {
  int (*const holds)() = gate->holds_interpreter_lock.load(std::memory_order_relaxed);
  return holds && holds() != 0;
}

// With the gate's lock held: the calling thread's wait before its fork is over (the fork has come,
// or will not).
void EndWaitBeforeFork() {
  if (!waited_before_fork) return;
  waited_before_fork = false;
  if (--gate->early_waits == 0) gate->early_until = {};
}

// With the gate's lock held, on a thread about to begin its outermost stretch: waits for the forks
// under way, and for those whose thread waits before forking unless this thread holds the
// interpreter lock (their thread needs it back to fork) or is such a thread itself.
void WaitForForks(std::unique_lock<std::mutex>& lock, bool holds_interpreter_lock) {
  for (;;) {
    if (gate->forks > 0) {
      gate->changed.wait(lock);
      continue;
    }
    if (gate->early_waits == 0 || holds_interpreter_lock || waited_before_fork) return;
    const auto until = gate->early_until;
    if (std::chrono::steady_clock::now() >= until) return;
    gate->changed.wait_until(lock, until);
  }
}

bool InsideAnyStretch() {
  return std::any_of(std::begin(depth), std::end(depth), [](int d) { return d > 0; });
}

// With the gate's lock held: the kinds of `kinds` that a thread but the calling one is inside a
// stretch of.
unsigned OthersInside(unsigned kinds) {
  unsigned busy = 0;
  for (unsigned k = 0; k < kStretchKinds; ++k) {
    const int own = depth[k] > 0 ? 1 : 0;
    if ((kinds & (1u << k)) && gate->working[k] != own) busy |= 1u << k;
  }
  return busy;
}

// With the gate's lock held: waits until the handed-off work of the kinds in `kinds` has run, or
// until `deadline`. Returns the kinds whose work is still under way. The work runs on its own
// threads; its owners are not needed for it.
unsigned WaitForHandedOff(unsigned kinds, std::chrono::steady_clock::time_point deadline) {
  unsigned busy = 0;
  for (const auto& [owner, work] : gate->handed_off) {
    if ((kinds & Bit(work.kind)) && !work.wait(work.work, deadline)) busy |= Bit(work.kind);
  }
  return busy;
}

// With the gate's lock held: waits until no thread but the calling one is inside a stretch of the
// kinds in `kinds` and their handed-off work has run, or until `deadline`. Returns the kinds still
// under way.
unsigned WaitForKinds(std::unique_lock<std::mutex>& lock, unsigned kinds,
                      std::chrono::steady_clock::time_point deadline) {
  gate->changed.wait_until(lock, deadline, [&] { return OthersInside(kinds) == 0; });
  return OthersInside(kinds) | WaitForHandedOff(kinds, deadline);
}

// Takes the gate's lock unless `deadline` comes first: a fork holds it through its whole wait and
// the fork itself. The steady clock is CLOCK_MONOTONIC.
bool LockUntil(std::chrono::steady_clock::time_point deadline) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
  timespec until{};
  until.tv_sec = static_cast<time_t>(since_epoch.count() / 1'000'000'000);
  until.tv_nsec = static_cast<long>(since_epoch.count() % 1'000'000'000);
  return pthread_mutex_clocklock(gate->mutex.native_handle(), CLOCK_MONOTONIC, &until) == 0;
}

// With the gate's lock held, on a thread that begins a stretch of `kind` (not counted yet), which
// the exit has closed: the thread stops for good, counted inside none of its stretches of other
// kinds either, and ends with the process.
[[noreturn]] void StopForExit(std::unique_lock<std::mutex>& lock, StretchKind kind) {
  for (unsigned k = 0; k < kStretchKinds; ++k) {
    if (k != Index(kind) && depth[k] > 0) --gate->working[k];
  }
  lock.unlock();
  gate->changed.notify_all();
  for (;;) pause();
}

// Runs in the forking thread, before fork(): returns once no other thread is inside a stretch, or
// the wait is over, with the gate held so that none begins before the fork. The forking thread's
// own stretches (a fork from inside one) cannot end before it: the child is forked amid them.
void BeforeFork() {
  std::unique_lock<std::mutex> lock(gate->mutex);
  ++gate->forks;
  // After a wait before the fork, what is left of its deadline.
  const auto deadline =
      waited_before_fork ? fork_deadline : std::chrono::steady_clock::now() + gate->wait;
  EndWaitBeforeFork();
  unsigned amid = WaitForKinds(lock, ~0u, deadline);
  for (unsigned k = 0; k < kStretchKinds; ++k) {
    if (depth[k] > 0) amid |= 1u << k;
  }
  gate->fork_amid = amid;
  lock.release();
}

void AfterForkInParent() {
  --gate->forks;
  gate->fork_amid = 0;
  gate->mutex.unlock();
  gate->changed.notify_all();
}

// The child has none of the parent's other threads: only the forking thread may be inside a
// stretch (and ends it here), nothing waits, and the handed-off work belongs to threads it does
// not have.
void AfterForkInChild() {
  CountForkInChild();
  for (unsigned k = 0; k < kStretchKinds; ++k) gate->working[k] = depth[k] > 0 ? 1 : 0;
  gate->forked_amid.fetch_or(gate->fork_amid, std::memory_order_relaxed);
  gate->fork_amid = 0;
  gate->forks = 0;
  gate->early_waits = 0;  // the forking thread's ended before the fork; the others' are not here
  gate->early_until = {};
  // A child forked during its parent's exit has an exit of its own to come.
  gate->closed.store(0, std::memory_order_relaxed);
  closed_by_this_thread = 0;
  gate->handed_off.clear();
  new (&gate->changed) std::condition_variable;  // its waiters stayed in the parent
  gate->mutex.unlock();
}

// The gate's handlers, after every other list of the object (fork_handlers.h). The child's handler
// counts the fork too (fork_generation.h): the parts of ours that compare generations use the
// gate, and no child handler reads the count.
void RegisterForkGateHandlers() {
  RegisterForkHandlers({&BeforeFork, &AfterForkInParent, &AfterForkInChild});
}

[[gnu::init_priority(kForkGateHandlers)]] const ForkHandlerList fork_gate_handlers(
    &RegisterForkGateHandlers);

}  // namespace

void EnterForkGateStretch(StretchKind kind) {
  const bool inside = InsideAnyStretch();
  if (depth[Index(kind)]++ > 0) return;
  // Asked before the gate's lock is taken: the check reads the interpreter's state, never waits.
  const bool holds_interpreter_lock = !inside && HoldsInterpreterLock();
  std::unique_lock<std::mutex> lock(gate->mutex);
  // A thread inside a stretch already is one a fork under way waits for.
  if (!inside) WaitForForks(lock, holds_interpreter_lock);
  // Read under the lock: the exit closes, then takes the lock to count the stretches, so a thread
  // here either finds the kind closed or is counted.
  if ((gate->closed.load() & ~closed_by_this_thread & Bit(kind)) != 0) StopForExit(lock, kind);
  ++gate->working[Index(kind)];
  // Before the driver is touched: a child forked from now on may inherit its exit handlers.
  if (kind == StretchKind::DRIVER_WORK) NoteDriverUse();
}

void LeaveForkGateStretch(StretchKind kind) {
  if (--depth[Index(kind)] > 0) return;
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    --gate->working[Index(kind)];
  }
  gate->changed.notify_all();
}

bool ForkedAmid(StretchKind kind) {
  return (gate->forked_amid.load(std::memory_order_relaxed) & Bit(kind)) != 0;
}

void NoteHandedOffWork(const void* owner, StretchKind kind, HandedOffWait wait, void* work) {
  std::lock_guard<std::mutex> lock(gate->mutex);
  gate->handed_off[owner] = {kind, wait, work};
}

void ForgetHandedOffWork(const void* owner) {
  std::lock_guard<std::mutex> lock(gate->mutex);
  gate->handed_off.erase(owner);
}

void WaitForStretchesBeforeFork() {
  std::unique_lock<std::mutex> lock(gate->mutex);
  // A wait whose fork never came (the thread's earlier one) is replaced.
  if (!waited_before_fork) ++gate->early_waits;
  waited_before_fork = true;
  fork_deadline = std::chrono::steady_clock::now() + gate->wait;
  gate->early_until = std::max(gate->early_until, fork_deadline);
  WaitForKinds(lock, ~0u, fork_deadline);
}

void AbandonWaitBeforeFork() {
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    EndWaitBeforeFork();
  }
  gate->changed.notify_all();
}

void SetInterpreterLockCheck(int (*holds_lock)()) {
  gate->holds_interpreter_lock.store(holds_lock);
}

void CloseForExit(StretchKind kind) {
  closed_by_this_thread |= Bit(kind);
  gate->closed.fetch_or(Bit(kind));
}

// Never waits for the lock past `deadline`, nor for a change while it holds it (a condition
// variable takes its lock back however long that takes): it looks again a moment later.
bool WaitForStretchesToEnd(StretchKind kind, std::chrono::steady_clock::time_point deadline) {
  constexpr std::chrono::milliseconds kLookAgain{1};
  for (;;) {
    if (!LockUntil(deadline)) return false;
    std::unique_lock<std::mutex> lock(gate->mutex, std::adopt_lock);
    if (OthersInside(Bit(kind)) == 0) return WaitForHandedOff(Bit(kind), deadline) == 0;
    lock.unlock();
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kLookAgain));
  }
}

void SetForkWaitForTesting(std::chrono::milliseconds wait) {
  std::lock_guard<std::mutex> lock(gate->mutex);
  gate->wait = wait;
}

}  // namespace kinevo
