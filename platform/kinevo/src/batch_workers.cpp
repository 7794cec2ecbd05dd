// Worker threads of a batch (see batch_workers.h).
#include "platform/kinevo/src/batch_workers.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>

#include <kinevo/kinevo.h>

#include "platform/kinevo/src/fork_handlers.h"
#include "platform/process/fork_generation.h"
#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"

namespace kinevo::batch {
namespace {

// Expected work that is worth waking one more worker for (starting one, for workers made per
// call), and the most work taken at once. A woken worker starts some microseconds late, so a job
// of a few microseconds is done sooner by one worker than split.
constexpr double kGrainNs = 10'000;
constexpr double kNewThreadGrainNs = 50'000;
// A call of up to this many grains of expected work runs on the calling thread: it would wake one
// or two workers, and the caller alone saves the hand-over each way, which costs about what the
// split gains. (Measured on workers, the cost of such small tasks also comes out higher than on
// the caller, whose caches hold the call's data: a bound of one grain kept the smallest calls on
// the workers.)
constexpr double kCallerGrains = 2;
constexpr double kChunkNs = 2000;
// Bounds of the polling: an idle worker polls for a few times the usual gap between calls, a
// waiting caller for a few times the expected length of its call; both at least long enough to
// bridge a late start of a worker on a busy machine, and never long. A caller whose call is
// expected to outlast its polling sleeps at once and is woken by a worker shortly before the
// end: polling all along would cost it a good part of a core, and a timed sleep wakes late (tens
// of microseconds on a virtual machine).
constexpr int64_t kMaxIdleSpinNs = 100'000;
constexpr int64_t kMinIdleSpinNs = 20'000;
constexpr int64_t kMaxCallerSpinNs = 50'000;
constexpr int64_t kMinCallerSpinNs = 20'000;
// How long before the expected end a sleeping caller is woken: a thread woken through a futex
// runs a few microseconds later (more on a busy machine). It then polls for twice that, and
// sleeps again if the worker is later still (it lost its core to other work).
constexpr double kPreWakeNs = 8'000;
// How long a worker that ran out of tasks polls for the others to finish. The rest of a call is
// up to a task or two when the workers start together, more when some start late.
constexpr int64_t kMaxTailSpinNs = 100'000;

// Thread objects of a parent's workers, kept in a child until it exits: the threads are not
// there, and glibc hands their stacks to new threads, so joining or detaching them could reach a
// thread of the child.
struct AbandonedThreads {
  std::mutex mutex;
  std::vector<std::thread> threads;
};
constinit kinevo::NeverDestroyed<AbandonedThreads> abandoned_threads;  // never destroyed
AbandonedThreads& Abandoned() {
  return *abandoned_threads;
}
std::mutex& AbandonedMutex() {
  return abandoned_threads->mutex;
}

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Between two rounds of polling: a thread that is ready to run on this core gets it, the caller
// or a worker of this pool above all, which may be the one the poller waits for.
inline void LetOthersRun() {
  sched_yield();
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sleeping on a word: futexes directly, since std::atomic::wait of libstdc++ 12 can lose a
// notification when unrelated words share its waiter table.
void FutexWait(const std::atomic<uint32_t>& word, uint32_t old) {
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, old, nullptr,
          nullptr, 0);
}
void FutexWake(const std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
}

}  // namespace

uint32_t WaitWord::wait(uint32_t old, int64_t spin_ns, int64_t woken_spin_ns,
                        const std::atomic<int64_t>* spin_cap) {
  uint32_t now = value.load(std::memory_order_acquire);
  for (;;) {
    if (now != old) return now;
    const int64_t from = spin_ns > 0 ? NowNs() : 0;
    while (spin_ns > 0) {
      for (int k = 0; k < 32; k++) {
        Relax();
        now = value.load(std::memory_order_acquire);
        if (now != old) return now;
      }
      const int64_t polled = NowNs() - from;
      if (polled >= spin_ns || (spin_cap && polled >= spin_cap->load(std::memory_order_relaxed))) {
        break;
      }
      LetOthersRun();
    }
    // Announce the sleep before the last look, so a changer either sees the flag or is seen.
    // Only the waiter clears the flag: a changer that cleared it could do so while the waiter
    // goes to sleep on a value it has already seen change, and the next change would not wake it.
    sleeping.store(1, std::memory_order_seq_cst);
    now = value.load(std::memory_order_seq_cst);
    if (now == old) FutexWait(value, old);
    sleeping.store(0, std::memory_order_relaxed);
    now = value.load(std::memory_order_acquire);
    // Woken before the change (by wake()): the change is near.
    spin_ns = woken_spin_ns;
  }
}

void WaitWord::set(uint32_t v) {
  value.store(v, std::memory_order_seq_cst);
  wake();
}

void WaitWord::wake() {
  if (sleeping.load(std::memory_order_seq_cst)) FutexWake(value);
}

void WaitWord::wakeOnce(uint64_t round) {
  if (sleeping.load(std::memory_order_seq_cst) &&
      woken_round.load(std::memory_order_relaxed) != round &&
      woken_round.exchange(round, std::memory_order_relaxed) != round) {
    FutexWake(value);
  }
}

Workers::Workers(int nthread, bool persistent)
    : nthread_(std::max(1, nthread)), persistent_(persistent) {
  if (persistent_) startPersistent();
}

void Workers::startPersistent() {
  tickets_ = std::make_unique<WaitWord[]>(nthread_);
  stop_.store(false);
  const int64_t generation = ForkGeneration();
  try {
    threads_.reserve(nthread_);
    for (int i = 0; i < nthread_; i++) threads_.emplace_back([this, i] { persistentLoop(i); });
    started_in_fork_ = generation;
  } catch (...) {
    // The system refused a thread: stop the ones already running before giving up.
    stop_.store(true);
    for (int i = 0; i < int(threads_.size()); i++) tickets_[i].set(tickets_[i].value.load() + 1);
    for (auto& t : threads_) t.join();
    threads_.clear();
    throw;
  }
}

void Workers::abandonPersistent() {
  AbandonedThreads& abandoned = Abandoned();
  std::lock_guard<std::mutex> lock(abandoned.mutex);
  abandoned.threads.insert(abandoned.threads.end(), std::make_move_iterator(threads_.begin()),
                           std::make_move_iterator(threads_.end()));
  threads_.clear();
}

Workers::~Workers() {
  if (!persistent_) return;
  if (started_in_fork_ != ForkGeneration()) {
    abandonPersistent();
    return;
  }
  stop_.store(true);
  for (int i = 0; i < nthread_; i++) tickets_[i].set(tickets_[i].value.load() + 1);
  for (auto& t : threads_) t.join();
}

void Workers::wakeSleepers(uint64_t round, int first) {
  const int nworker = nworker_.load(std::memory_order_relaxed);
  for (int k = 0; k < nworker; k++) tickets_[(first + k) % nworker].wakeOnce(round);
}

bool Workers::work(int index, double give_up_ns) {
  const uint64_t job = job_.load(std::memory_order_acquire);
  const uint32_t gen = uint32_t(job >> 32);
  const uint32_t ntask = uint32_t(job);
  const uint32_t chunk_max = uint32_t(std::max(1, chunk_max_.load(std::memory_order_relaxed)));
  const uint32_t share = uint32_t(std::max(1, nworker_.load(std::memory_order_relaxed))) * 2;
  int done = 0;
  // With give_up_ns, the pace of the first chunk is looked at, and that of the second when the
  // first was dear; the rest is left to the workers when both were. A thread that loses its core
  // for a while makes one chunk look dear, seldom two in a row, and a look costs a clock read.
  int looks = give_up_ns > 0 ? 2 : 0;
  int64_t chunk_from = 0;
  bool gave_up = false;
  bool woke_peers = !persistent_;
  int64_t start = 0;
  int64_t waking = 0;  // time spent waking other threads, which is no part of the tasks' cost
  uint64_t c = cursor_.load(std::memory_order_acquire);
  for (;;) {
    // Only tasks of the job this worker read: the generation in the cursor tells.
    if (uint32_t(c >> 32) != gen) break;
    const uint32_t next = uint32_t(c);
    if (next >= ntask) break;
    const uint32_t take = std::clamp((ntask - next) / share, 1u, chunk_max);
    if (!cursor_.compare_exchange_weak(c, c + take, std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      continue;
    }
    // The tasks just taken are unfinished, so the job and its task are still the caller's.
    if (done == 0) chunk_from = start = NowNs();
    if (!woke_peers && index != kCallerIndex) {
      // Only once the caller has set every ticket of this job: a sleeper woken before its
      // ticket changed would go back to sleep, and nobody would wake it again.
      const uint64_t round = wake_round_.load(std::memory_order_seq_cst);
      if (uint32_t(round) == gen) {
        woke_peers = true;
        const int64_t from = NowNs();
        wakeSleepers(round, index + 1);
        waking += NowNs() - from;
      }
    }
    if (ntask - (next + take) < prewake_left_.load(std::memory_order_relaxed) &&
        !prewoken_.exchange(true, std::memory_order_relaxed)) {
      const int64_t from = NowNs();
      done_.wake();
      waking += NowNs() - from;
    }
    const TaskRef& task = *task_.load(std::memory_order_acquire);
    for (uint32_t i = next; i < next + take; i++) task(int(i));
    done += int(take);
    if (looks > 0) {
      // Would the whole call, at this chunk's pace, pass the bound?
      const int64_t now = NowNs();
      const bool dear = double(now - chunk_from) * ntask >= give_up_ns * take;
      chunk_from = now;
      looks = dear ? looks - 1 : 0;
      if (dear && looks == 0 && next + take < ntask) {
        gave_up = true;
        break;
      }
    }
    c = cursor_.load(std::memory_order_acquire);
  }
  if (done == 0) return false;
  const int64_t busy = NowNs() - start;
  busy_ns_.fetch_add(busy, std::memory_order_relaxed);
  task_ns_.fetch_add(busy - waking, std::memory_order_relaxed);
  if (remaining_.fetch_sub(done, std::memory_order_acq_rel) == done) done_.set(gen);
  return gave_up;
}

void Workers::persistentLoop(int index) {
  WaitWord& ticket = tickets_[index];
  uint32_t seen = 0;  // the initial value: a job handed out before this thread ran is still seen
  for (;;) {
    seen = ticket.wait(seen, idle_spin_ns_.load(std::memory_order_relaxed), 0, &idle_spin_ns_);
    if (stop_.load()) return;
    work(index);
    // While calls follow each other closely, the idle polling counts from the end of the call.
    if (idle_spin_ns_.load(std::memory_order_relaxed) > 0) pollRestOfJob(ticket, seen);
  }
}

void Workers::pollRestOfJob(const WaitWord& ticket, uint32_t gen) const {
  const int64_t until = NowNs() + kMaxTailSpinNs;
  for (;;) {
    for (int k = 0; k < 32; k++) Relax();
    if (done_.value.load(std::memory_order_acquire) == gen ||
        ticket.value.load(std::memory_order_acquire) != gen || NowNs() >= until ||
        idle_spin_ns_.load(std::memory_order_relaxed) == 0) {
      return;
    }
    LetOthersRun();
  }
}

void Workers::Cost::add(double busy_per_item, double task_per_item) {
  ns = ns > 0 ? ns + (busy_per_item - ns) / 2 : busy_per_item;
  task_ns[next] = task_per_item;
  next = (next + 1) % kSamples;
  count = std::min(count + 1, kSamples);
}

double Workers::Cost::lowest() const {
  return *std::min_element(task_ns, task_ns + count);
}

double Workers::Cost::highest() const {
  return *std::max_element(task_ns, task_ns + count);
}

Workers::Cost& Workers::costOf(uint64_t kind) {
  for (Cost& c : costs_) {
    if (c.ns > 0 && c.kind == kind) return c;
  }
  Cost& slot = costs_[next_cost_];
  next_cost_ = (next_cost_ + 1) % kCosts;
  slot = Cost{};
  slot.kind = kind;
  return slot;
}

Workers::Sizing Workers::sizeFor(int ntask, double cost) const {
  Sizing z;
  const int most = std::min(nthread_, ntask);
  z.nworker = most;
  z.chunk_max = 1;
  z.caller_spin = kMinCallerSpinNs;
  z.prewake_left = 0;
  if (cost <= 0) return z;  // unknown: every worker, and the caller polls a little
  const double total = cost * ntask;
  const double grain = persistent_ ? kGrainNs : kNewThreadGrainNs;
  z.nworker = std::clamp(int(std::ceil(total / grain)), 1, most);
  z.chunk_max = std::max(1, int(kChunkNs / cost));
  const int64_t expected = int64_t(total / z.nworker);
  z.caller_spin = expected > kMaxCallerSpinNs
                      ? 0
                      : std::clamp(4 * expected, kMinCallerSpinNs, kMaxCallerSpinNs);
  // A sleeping caller is woken when the tasks not yet handed out are about kPreWakeNs of work,
  // so that it is awake and polling when the last one ends.
  if (z.caller_spin == 0) z.prewake_left = uint32_t(std::ceil(kPreWakeNs * z.nworker / cost));
  return z;
}

void Workers::run(int ntask, int nitem, TaskRef task, uint64_t kind, bool caller_may_work) {
  if (ntask <= 0) return;
  nitem = std::max(nitem, ntask);
  std::lock_guard<std::mutex> serial(run_mutex_);
  if (persistent_ && started_in_fork_ != ForkGeneration()) {
    // This process was forked from the one whose workers these were.
    abandonPersistent();
    startPersistent();
  }
  const int64_t begin = NowNs();
  if (last_end_ns_ > 0) {
    // Calls of a loop follow each other closely; a pause now and then should not stop the polling.
    const double gap = double(std::min<int64_t>(begin - last_end_ns_, 10 * kMaxIdleSpinNs));
    gap_ns_ = gap_ns_ > 0 ? gap_ns_ + (gap - gap_ns_) / 4 : gap;
  }

  // How many workers the expected work is worth, and how much of it one worker takes at once.
  // Costs are kept per item, so that a call whose id list names simulations many times counts
  // the items its tasks hold.
  Cost& costs = costOf(kind);
  const double items_per_task = double(nitem) / ntask;
  Sizing z = sizeFor(ntask, costs.ns * items_per_task);

  const uint64_t round = ++runs_;
  const uint32_t gen = uint32_t(round);
  task_.store(&task, std::memory_order_relaxed);
  chunk_max_.store(z.chunk_max, std::memory_order_relaxed);
  nworker_.store(z.nworker, std::memory_order_relaxed);
  remaining_.store(ntask, std::memory_order_relaxed);
  busy_ns_.store(0, std::memory_order_relaxed);
  task_ns_.store(0, std::memory_order_relaxed);
  prewake_left_.store(z.prewake_left, std::memory_order_relaxed);
  prewoken_.store(false, std::memory_order_relaxed);
  cursor_.store(uint64_t(gen) << 32, std::memory_order_relaxed);
  job_.store((uint64_t(gen) << 32) | uint32_t(ntask), std::memory_order_release);

  const double caller_bound = kCallerGrains * (persistent_ ? kGrainNs : kNewThreadGrainNs);
  bool to_workers = true;
  if (caller_may_work && costs.ns > 0 && costs.lowest() * nitem < caller_bound) {
    // Little work: the calling thread does it itself, as a worker would (with no log handler of
    // its own), and saves the hand-over to the workers and back. A worker that came late for the
    // previous call may still take part of it (the job is published), so the call ends, as always,
    // once every task has finished. Polling workers go to sleep: the next call is likely as small.
    // A kind's arguments do not always tell its cost (a kernel's task is opaque): when one of
    // its last calls passed the bound, the caller times its first chunks and leaves the rest to
    // the workers once two in a row show that this call, at their pace, would pass it too.
    idle_spin_ns_.store(0, std::memory_order_relaxed);
    const bool mixed = costs.highest() * nitem >= caller_bound;
    kvfLogHandler own = _kvPRIVATE_setTlsLogHandler(nullptr);
    const bool gave_up = work(kCallerIndex, mixed ? caller_bound : 0);
    _kvPRIVATE_setTlsLogHandler(own);
    if (gave_up) {
      // Sized by what the caller's tasks cost; the workers read the sizes once their tickets
      // change. The ones of a previous call that take part early keep the sizes they read.
      const uint32_t taken =
          std::min(uint32_t(cursor_.load(std::memory_order_acquire)), uint32_t(ntask));
      const int done_by_caller = ntask - remaining_.load(std::memory_order_acquire);
      const double measured =
          double(task_ns_.load(std::memory_order_acquire)) / std::max(1, done_by_caller);
      z = sizeFor(std::max(1, ntask - int(taken)), std::max(1.0, measured));
      chunk_max_.store(z.chunk_max, std::memory_order_relaxed);
      nworker_.store(z.nworker, std::memory_order_relaxed);
      prewake_left_.store(z.prewake_left, std::memory_order_relaxed);
    } else {
      done_.wait(gen - 1, kMinCallerSpinNs, int64_t(2 * kPreWakeNs));
      to_workers = false;
    }
  } else if (persistent_) {
    idle_spin_ns_.store(gap_ns_ > 0 && gap_ns_ < kMaxIdleSpinNs
                            ? std::clamp(int64_t(4 * gap_ns_), kMinIdleSpinNs, kMaxIdleSpinNs)
                            : 0,
                        std::memory_order_relaxed);
  }
  if (to_workers && persistent_) {
    // Polling workers start at once; sleeping ones are woken after them, by the caller and by
    // the workers already running.
    for (int i = 0; i < z.nworker; i++) tickets_[i].value.store(gen, std::memory_order_seq_cst);
    wake_round_.store(round, std::memory_order_seq_cst);
    wakeSleepers(round, 0);
    done_.wait(gen - 1, z.caller_spin, int64_t(2 * kPreWakeNs));
  } else if (to_workers) {
    std::vector<std::thread> threads;
    try {
      threads.reserve(z.nworker);
      for (int i = 0; i < z.nworker; i++) threads.emplace_back([this, i] { work(i); });
    } catch (...) {
      // Fewer threads than asked (the system refused more): those running take every task,
      // and with none at all the calling thread does the work itself, as a worker would: with
      // no log handler of its own, so that what its tasks report goes where a worker's would.
      if (threads.empty()) {
        kvfLogHandler own = _kvPRIVATE_setTlsLogHandler(nullptr);
        work(kCallerIndex);
        _kvPRIVATE_setTlsLogHandler(own);
      }
    }
    for (auto& t : threads) t.join();
  }

  // Every task is done, and with it every worker's share of busy_ns_ and task_ns_.
  costs.add(std::max(1.0, double(busy_ns_.load(std::memory_order_acquire)) / nitem),
            std::max(1.0, double(task_ns_.load(std::memory_order_acquire)) / nitem));
  task_.store(nullptr, std::memory_order_relaxed);
  last_end_ns_ = NowNs();
}

}  // namespace kinevo::batch

namespace kinevo::internal {

ForkHandlers AbandonedThreadsForkHandlers() {
  return MutexHeldAcrossFork<&batch::AbandonedMutex>();
}

}  // namespace kinevo::internal
