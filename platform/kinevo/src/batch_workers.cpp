// Worker threads of a batch (see batch_workers.h).
#include "batch_workers.h"

#include <algorithm>

namespace kinevo::batch {

Workers::Workers(int nthread, bool persistent) : nthread_(std::max(1, nthread)), persistent_(persistent) {
  if (!persistent_) return;
  try {
    threads_.reserve(nthread_);
    for (int i = 0; i < nthread_; i++) threads_.emplace_back([this] { persistentLoop(); });
  } catch (...) {
    // The system refused a thread: stop the ones already running before giving up.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    throw;
  }
}

Workers::~Workers() {
  if (!persistent_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void Workers::drain() {
  for (;;) {
    int i = next_.fetch_add(1);
    if (i >= ntask_) return;
    (*task_)(i);
  }
}

void Workers::persistentLoop() {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    drain();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_all();
    }
  }
}

void Workers::run(int ntask, const std::function<void(int)>& task) {
  if (ntask <= 0) return;
  std::lock_guard<std::mutex> serial(run_mutex_);
  task_ = &task;
  ntask_ = ntask;
  next_.store(0);
  if (persistent_) {
    std::unique_lock<std::mutex> lock(mutex_);
    busy_ = nthread_;
    generation_++;
    wake_.notify_all();
    done_.wait(lock, [&] { return busy_ == 0; });
  } else {
    int n = std::min(nthread_, ntask);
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
