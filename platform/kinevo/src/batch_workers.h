// Worker threads of a batch. Every run() hands out tasks to the workers and returns only
// when all of them are done. The calling thread itself runs no task, unless the system
// refuses every thread of a non-persistent run.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kinevo::batch {

// A non-owning callable for run(): no allocation per call, unlike std::function.
class TaskRef {
 public:
  template <class F>
  TaskRef(const F& f)  // NOLINT: implicit, like std::function
      : object_(&f), call_([](const void* o, int i) { (*static_cast<const F*>(o))(i); }) {}
  void operator()(int i) const { call_(object_, i); }

 private:
  const void* object_;
  void (*call_)(const void*, int);
};

// A word one thread sleeps on until another changes it. The waiter polls briefly before it
// sleeps, since calls from a loop follow each other within microseconds; the changer enters
// the kernel only when the waiter sleeps.
struct alignas(64) WaitWord {
  std::atomic<int> value{0};
  std::atomic<int> sleeping{0};
  int wait(int old);  // returns the value once it differs from old
  void set(int v);
  void add(int delta);
};

class Workers {
 public:
  // nthread > 0 workers; persistent ones live as long as this object (the constructor throws
  // when the system refuses one), the others are made for each run() and joined at its end.
  Workers(int nthread, bool persistent);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs task(i) for i in [0, ntask) on the workers; returns after the last one finished.
  // Only as many workers as there are tasks take part. task must not throw. Calls from
  // several threads are served one after the other.
  void run(int ntask, TaskRef task);

  int size() const { return nthread_; }
  bool persistent() const { return persistent_; }

 private:
  void drain();                 // takes tasks of the current job until none is left
  void persistentLoop(int index);

  int nthread_;
  bool persistent_;

  // The current job.
  const TaskRef* task_ = nullptr;
  int ntask_ = 0;
  std::atomic<int> next_{0};

  std::mutex run_mutex_;        // one job at a time, even from several callers

  // Persistent pool state. Worker i runs a job when its ticket changes; the last one to
  // finish brings `running_` to 0.
  std::unique_ptr<WaitWord[]> tickets_;
  WaitWord running_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace kinevo::batch
