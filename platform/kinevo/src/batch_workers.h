// Worker threads of a batch. Every run() hands out tasks to the workers and returns only
// when all of them are done. The calling thread itself runs no task, unless the system
// refuses every thread of a non-persistent run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kinevo::batch {

class Workers {
 public:
  // nthread > 0 workers; persistent ones live as long as this object (the constructor throws
  // when the system refuses one), the others are made for each run() and joined at its end.
  Workers(int nthread, bool persistent);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs task(i) for i in [0, ntask) on the workers; returns after the last one finished.
  // task must not throw. Calls from several threads are served one after the other.
  void run(int ntask, const std::function<void(int)>& task);

  int size() const { return nthread_; }
  bool persistent() const { return persistent_; }

 private:
  void drain();                 // takes tasks of the current job until none is left
  void persistentLoop();

  int nthread_;
  bool persistent_;

  // The current job.
  const std::function<void(int)>* task_ = nullptr;
  int ntask_ = 0;
  std::atomic<int> next_{0};

  std::mutex run_mutex_;        // one job at a time, even from several callers

  // Persistent pool state.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  unsigned long generation_ = 0;
  int busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kinevo::batch
