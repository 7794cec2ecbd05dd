// Worker threads of a batch (see batch_workers.h).
#include "batch_workers.h"

#include <algorithm>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace kinevo::batch {
namespace {

// How long a waiting side polls before it sleeps in the kernel: long enough to bridge the gap
// between two calls of a loop, short enough not to hold a core that others need.
constexpr auto kSpin = std::chrono::microseconds(50);

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Sleeping on a word: futexes directly, since std::atomic::wait of libstdc++ 12 can lose a
// notification when unrelated words share its waiter table.
void FutexWait(const std::atomic<int>& word, int old) {
  syscall(SYS_futex, reinterpret_cast<const int*>(&word), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}
void FutexWake(const std::atomic<int>& word) {
  syscall(SYS_futex, reinterpret_cast<const int*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

int WaitWord::wait(int old) {
  int now = value.load(std::memory_order_acquire);
  if (now != old) return now;
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int k = 0; k < 64; k++) {
      Relax();
      now = value.load(std::memory_order_acquire);
      if (now != old) return now;
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  for (;;) {
    // Announce the sleep before the last look, so a changer either sees the flag or is seen.
    sleeping.store(1, std::memory_order_seq_cst);
    now = value.load(std::memory_order_seq_cst);
    if (now != old) {
      sleeping.store(0, std::memory_order_relaxed);
      return now;
    }
    FutexWait(value, old);
  }
}

void WaitWord::set(int v) {
  value.store(v, std::memory_order_seq_cst);
  if (sleeping.load(std::memory_order_seq_cst) && sleeping.exchange(0)) FutexWake(value);
}

void WaitWord::add(int delta) {
  value.fetch_add(delta, std::memory_order_seq_cst);
  if (sleeping.load(std::memory_order_seq_cst) && sleeping.exchange(0)) FutexWake(value);
}

namespace {
}  // namespace

Workers::Workers(int nthread, bool persistent) : nthread_(std::max(1, nthread)), persistent_(persistent) {
  if (!persistent_) return;
  tickets_ = std::make_unique<WaitWord[]>(nthread_);
  try {
    threads_.reserve(nthread_);
    for (int i = 0; i < nthread_; i++) threads_.emplace_back([this, i] { persistentLoop(i); });
  } catch (...) {
    // The system refused a thread: stop the ones already running before giving up.
    stop_.store(true);
    for (int i = 0; i < int(threads_.size()); i++) tickets_[i].add(1);
    for (auto& t : threads_) t.join();
    throw;
  }
}

Workers::~Workers() {
  if (!persistent_) return;
  stop_.store(true);
  for (int i = 0; i < nthread_; i++) tickets_[i].add(1);
  for (auto& t : threads_) t.join();
}

void Workers::drain() {
  for (;;) {
    int i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= ntask_) return;
    (*task_)(i);
  }
}

void Workers::persistentLoop(int index) {
  WaitWord& ticket = tickets_[index];
  int seen = 0;  // the initial value: a job handed out before this thread ran is still seen
  for (;;) {
    seen = ticket.wait(seen);
    if (stop_.load()) return;
    drain();
    running_.add(-1);
  }
}

void Workers::run(int ntask, TaskRef task) {
  if (ntask <= 0) return;
  std::lock_guard<std::mutex> serial(run_mutex_);
  task_ = &task;
  ntask_ = ntask;
  next_.store(0, std::memory_order_relaxed);
  const int n = std::min(nthread_, ntask);
  if (persistent_) {
    running_.set(n);
    for (int i = 0; i < n; i++) tickets_[i].add(1);
    for (int left = n; left != 0;) left = running_.wait(left);
  } else {
    std::vector<std::thread> threads;
    try {
      threads.reserve(n);
      for (int i = 0; i < n; i++) threads.emplace_back([this] { drain(); });
    } catch (...) {
      // Fewer threads than asked (the system refused more): those running take every task,
      // and with none at all the calling thread does the work itself.
      if (threads.empty()) drain();
    }
    for (auto& t : threads) t.join();
  }
  task_ = nullptr;
  ntask_ = 0;
}

}  // namespace kinevo::batch
