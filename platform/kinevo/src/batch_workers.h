// Worker threads of a batch. Every run() hands the tasks of one call to the workers and returns
// as soon as the last task has finished; workers that were woken but found nothing left do not
// hold the call up.
//
// Only as many workers are woken as the work is worth: each kind of work (a call with the
// arguments that set its work per item, say "step 10 times") remembers what an item cost, and a
// worker is woken for every few microseconds of expected work. A call of little expected work (one
// or two workers' worth, by the cheapest of the kind's last calls, timed in its tasks alone, so
// that neither a call slowed down once nor the hand-over to the workers moves the next ones) runs
// on the calling thread (as it does when the system refuses every thread of a non-persistent run):
// handing it to workers and back costs about what splitting it gains. Where the kind's last calls
// were cheap and dear by turns (a kernel whose task the kind cannot see into), the caller times
// its first tasks, and a dear call leaves the rest to the workers once two of its chunks in a row
// show it. While calls run on
// the calling thread, the workers sleep. Waiting sides poll before they sleep, for a time that
// follows how quickly calls come: while calls follow each other closely, a worker that runs out of
// tasks polls through the rest of the call and then for about the gap between two calls, so that it
// is awake when the next call starts; the caller polls for about the expected length of its call.
// Neither polls for long, and a poller gives its core to any other thread that is ready to run,
// since the workers and the caller can outnumber the cores. A caller whose call is expected to take
// longer than that sleeps at once, and a worker wakes it when the tasks left are a few microseconds
// of work: it does not burn a core while it waits, and it is awake at the end. Workers that sleep
// when a call starts are woken by the caller and by every worker already running, each taking a
// different sleeper, instead of one after the other by the caller alone.
//
// Persistent workers are threads of the process that started them. A child made by fork() has
// none of them: its first run() starts workers of its own, and the parent's are never joined
// there.
#pragma once

#include <atomic>
#include <cstdint>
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

// A word one thread sleeps on until another changes it. The waiter polls for up to `spin_ns`
// before it sleeps; the changer enters the kernel only when the waiter sleeps. wake() without a
// change wakes a sleeping waiter early: it then polls for `woken_spin_ns` before it sleeps again.
struct alignas(64) WaitWord {
  std::atomic<uint32_t> value{0};
  std::atomic<int> sleeping{0};
  // Returns the value once it differs from old. With `spin_cap`, the polling also ends as soon as
  // it has lasted as long as the cap holds: another thread stops it by lowering the cap to 0.
  uint32_t wait(uint32_t old, int64_t spin_ns, int64_t woken_spin_ns = 0,
                const std::atomic<int64_t>* spin_cap = nullptr);
  void set(uint32_t v);
  void wake();  // wakes the waiter if it sleeps
  // wake() by the first of the threads that call it for the same `round` (rounds only grow).
  void wakeOnce(uint64_t round);
  std::atomic<uint64_t> woken_round{0};
};

class Workers {
 public:
  // nthread > 0 workers; persistent ones live as long as this object (the constructor throws
  // when the system refuses one), the others are made for each run() and joined at its end.
  Workers(int nthread, bool persistent);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs task(i) for i in [0, ntask) on the workers; returns once every task has finished.
  // The tasks hold `nitem` items of work between them (a simulation named several times in an
  // id list is one task of several items), and `kind` tells calls whose items cost about the
  // same apart (it only steers how many workers are woken, and whether the calling thread starts
  // the call). task must not throw. Calls from several threads are served one after the other.
  // `caller_may_work`: a call worth one worker may run on the calling thread.
  void run(int ntask, int nitem, TaskRef task, uint64_t kind, bool caller_may_work = true);

  int size() const { return nthread_; }
  bool persistent() const { return persistent_; }

 private:
  // Cost per item of one kind of work, learnt from the calls of that kind. `ns` follows the time
  // the workers were busy, waking each other included, and sizes a call: how many workers it is
  // worth, how long the caller polls. Whether the calling thread does a call itself follows the
  // time in the tasks alone, the lowest of the last kSamples calls: measured time only comes out
  // too long, never too short (a thread loses its core in the middle of a task; a worker's caches
  // do not hold the data the caller touched last), so one slow call does not move the next ones to
  // the workers, and neither does the hand-over to them keep calls there. When the dearest of them
  // was past the bound, a call the caller starts is timed as it goes, and one dearer than the
  // cheapest leaves the calling thread by its own pace (run()).
  struct Cost {
    static constexpr int kSamples = 8;
    uint64_t kind = 0;
    double ns = 0;  // 0: unknown
    double task_ns[kSamples] = {};
    int count = 0;  // samples in task_ns
    int next = 0;
    void add(double busy_per_item, double task_per_item);
    double lowest() const;
    double highest() const;
  };
  static constexpr int kCosts = 8;

  // How a call of ntask tasks of `cost` ns each (0: unknown) is shared out.
  struct Sizing {
    int nworker;            // workers woken
    int chunk_max;          // most tasks taken at once
    int64_t caller_spin;    // how long the caller polls before it sleeps; 0: it sleeps at once
    uint32_t prewake_left;  // tasks not handed out when a sleeping caller is woken
  };
  Sizing sizeFor(int ntask, double cost) const;

  // Takes tasks of the current job until none is left; index is the worker's, or kCallerIndex.
  // With give_up_ns, it stops once its first two chunks, each at its own pace, would make the
  // whole job last that long while tasks are left, and returns true: the rest is for the workers.
  bool work(int index, double give_up_ns = 0);
  static constexpr int kCallerIndex = -1;
  void persistentLoop(int index);
  // Polls until the job of generation `gen` is over or the worker's ticket changes, for at most
  // kMaxTailSpinNs.
  void pollRestOfJob(const WaitWord& ticket, uint32_t gen) const;
  // Wakes the sleeping workers of wake round `round` that nobody has woken yet, from `first` on.
  void wakeSleepers(uint64_t round, int first);
  void startPersistent();    // throws, with none left running, when the system refuses a thread
  void abandonPersistent();  // forgets the workers of the process that forked this one
  Cost& costOf(uint64_t kind);

  int nthread_;
  bool persistent_;

  // The current job. `cursor_` holds the job's generation (high half) and the next task to
  // hand out (low half), so that a worker that comes late for a finished job takes nothing of
  // the next one; `job_` holds the generation and the task count.
  alignas(64) std::atomic<uint64_t> cursor_{0};
  alignas(64) std::atomic<uint64_t> job_{0};
  std::atomic<const TaskRef*> task_{nullptr};
  std::atomic<int> chunk_max_{1};              // most tasks taken at once
  std::atomic<int> nworker_{1};                // workers woken for the job
  alignas(64) std::atomic<int> remaining_{0};  // tasks not finished yet
  std::atomic<int64_t> busy_ns_{0};            // time the workers spent in the job
  std::atomic<int64_t> task_ns_{0};            // the part of it in tasks
  std::atomic<uint32_t> prewake_left_{0};      // tasks not handed out when the caller is woken
  std::atomic<bool> prewoken_{false};          // the caller was woken for this job
  WaitWord done_;                              // set to the generation when the job is over

  std::mutex run_mutex_;  // one job at a time, even from several callers
  uint64_t runs_ = 0;     // run() calls; the low half is the job's generation
  Cost costs_[kCosts];
  int next_cost_ = 0;
  int64_t last_end_ns_ = 0;  // when the previous run() returned
  double gap_ns_ = 0;        // typical time between two runs

  // Persistent pool state. Worker i looks for work whenever its ticket changes.
  std::unique_ptr<WaitWord[]> tickets_;
  // How long an idle worker polls before it sleeps; 0 while calls run on the calling thread,
  // which stops the polling of every worker at once.
  std::atomic<int64_t> idle_spin_ns_{0};
  // The run whose tickets are all set, so that running workers may wake their sleeping peers.
  alignas(64) std::atomic<uint64_t> wake_round_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  int64_t started_in_fork_ = 0;  // the fork generation of the process that started threads_
};

}  // namespace kinevo::batch
