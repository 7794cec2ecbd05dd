#include "studio/render/driver_fork_gate.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include <filament/Engine.h>
#include <filament/Fence.h>
#include <kinevo/kv_log.h>

#include "platform/process/fork_generation.h"
#include "platform/process/fork_handlers.h"
#include "studio/render/display_check.h"
#include "studio/render/engine_churn.h"
#include "studio/render/engine_process.h"
#include "studio/render/filament_compat.h"
#include "studio/render/forked_exit.h"

namespace kinevo {

namespace {

struct ForkGate {
  std::mutex mutex;
  std::condition_variable changed;
  int working = 0;  // threads inside a DriverWork (and not out of it for a report)
  int forks = 0;    // forks waiting for the driver work to end, or under way
  std::unordered_map<const DriverTail*, filament::Fence*> fences;
  std::chrono::milliseconds wait = kForkWaitForDriverWork;
  bool fork_amid_work = false;    // the fork under way did not find the driver idle
  bool forked_amid_work = false;  // this process (or an ancestor) was forked so
};

thread_local int work_depth = 0;
// The engine whose frame the thread's outermost stretch draws, if it draws one.
thread_local DriverTail* work_tail = nullptr;
// The stretch a report on the thread stepped out of (below): its depth (0: none) and engine, and
// the reports made inside that report's handlers.
thread_local int depth_before_report = 0;
thread_local DriverTail* tail_before_report = nullptr;
thread_local int reports_while_out = 0;

ForkGate* const fork_gate = new ForkGate;  // never destroyed: threads may reach it at exit

ForkGate& Gate() {
  return *fork_gate;
}

// With the gate's lock held: waits until only `own` threads are inside driver work and every
// engine's last frame has run, or until `deadline`. True when both happened in time.
bool WaitUntilDriverIdle(ForkGate& gate, std::unique_lock<std::mutex>& lock, int own,
                         std::chrono::steady_clock::time_point deadline) {
  bool idle = gate.changed.wait_until(lock, deadline, [&] { return gate.working == own; });
  // The driver threads run these frames on their own; their owners are not needed for it.
  for (const auto& [tail, fence] : gate.fences) {
    const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                               std::chrono::steady_clock::duration::zero());
    const uint64_t nanoseconds = std::chrono::nanoseconds(left).count();
    if (fence->wait(filament::Fence::Mode::DONT_FLUSH, nanoseconds) !=
        filament::Fence::FenceStatus::CONDITION_SATISFIED) {
      idle = false;
    }
  }
  return idle;
}

// Runs in the forking thread, before fork(): returns once no driver work is under way, or the
// wait is over, with the gate held so that none starts before the fork. The forking thread's own
// stretch (a report inside a frame may fork) cannot end before it: the child is forked amid work.
void BeforeFork() {
  ForkGate& gate = Gate();
  const int own = work_depth > 0 ? 1 : 0;
  std::unique_lock<std::mutex> lock(gate.mutex);
  ++gate.forks;
  const auto deadline = std::chrono::steady_clock::now() + gate.wait;
  const bool idle = WaitUntilDriverIdle(gate, lock, own, deadline);
  gate.fork_amid_work = !idle || own > 0;
  lock.release();
}

void AfterForkInParent() {
  ForkGate& gate = Gate();
  --gate.forks;
  gate.fork_amid_work = false;
  gate.mutex.unlock();
  gate.changed.notify_all();
}

// The child has none of the parent's other threads: only the forking thread may work (and ends its
// stretch here), nothing waits, and the fences belong to engines it cannot use.
void AfterForkInChild() {
  ForkGate& gate = Gate();
  gate.working = work_depth > 0 ? 1 : 0;
  gate.forked_amid_work = gate.forked_amid_work || gate.fork_amid_work;
  gate.fork_amid_work = false;
  gate.forks = 0;
  gate.fences.clear();
  new (&gate.changed) std::condition_variable;  // its waiters stayed in the parent
  gate.mutex.unlock();
}

// The calling thread's stretch begins once no fork is under way, and ends.
void EnterStretch() {
  ForkGate& gate = Gate();
  std::unique_lock<std::mutex> lock(gate.mutex);
  gate.changed.wait(lock, [&] { return gate.forks == 0; });
  ++gate.working;
}

void LeaveStretch() {
  ForkGate& gate = Gate();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    --gate.working;
  }
  gate.changed.notify_all();
}

// A report's handler may run code that waits for another thread: Python code waits for the
// interpreter lock, which a thread forking through os.fork holds while its fork waits for this
// thread's stretch. A frame's stretch therefore ends while the report's handlers run: first the
// engine runs what the frame has handed it so far (the driver is idle then, as between frames),
// then the stretch ends, and it begins again, once no fork is under way, after the handlers.
// Only the frame's own code steps out: inside a nested stretch the thread waits for the engine,
// which may run code that reports, and cannot wait for it again. Stretches without a frame never
// report.
void StepOutForReport() {
  if (depth_before_report > 0) {
    ++reports_while_out;
    return;
  }
  if (work_depth != 1 || !work_tail) return;
  work_tail->Drain();
  depth_before_report = std::exchange(work_depth, 0);
  tail_before_report = std::exchange(work_tail, nullptr);
  LeaveStretch();
}

void StepBackAfterReport() {
  if (depth_before_report == 0) return;
  if (reports_while_out > 0) {
    --reports_while_out;
    return;
  }
  EnterStretch();
  work_depth = std::exchange(depth_before_report, 0);
  work_tail = std::exchange(tail_before_report, nullptr);
}

constexpr kvHandlerHooks kReportHooks{&StepOutForReport, &StepBackAfterReport};

// The renderer's fork handlers, registered once as the library loads, before a thread of it runs:
// pthread_atfork waits for a fork under way, so a handler registered by a first use could leave a
// child with that use's initialisation taken by a thread it does not have.
void RegisterRendererForkHandlers() {
  // The prepare handlers run in the reverse order of this list. The tables that a stretch of
  // driver work may lock (held from their own prepare handler until the fork) come first, so that
  // a fork waits for the work before it takes their locks.
  RegisterForkHandlers(EngineTableForkHandlers());
  RegisterForkHandlers(EngineChurnForkHandlers());
  RegisterForkHandlers(XErrorLogForkHandlers());
  RegisterForkHandlers(compat::ClearOptionsForkHandlers());
  RegisterForkHandlers({nullptr, nullptr, &CountForkInChild});
  RegisterForkHandlers(ShaderCacheForkHandlers());
  RegisterForkHandlers({&BeforeFork, &AfterForkInParent, &AfterForkInChild});
  // Reports inside a frame step out of its driver work while their handlers run (above).
  _kvPRIVATE_setHandlerHooks(&kReportHooks);
}

[[maybe_unused]] const bool renderer_fork_handlers_registered =
    (RegisterRendererForkHandlers(), true);

}  // namespace

bool WaitForDriverWorkToEnd(std::chrono::steady_clock::time_point deadline) {
  ForkGate& gate = Gate();
  std::unique_lock<std::mutex> lock(gate.mutex);
  const int own = work_depth > 0 ? 1 : 0;
  return WaitUntilDriverIdle(gate, lock, own, deadline);
}

bool ForkedAmidDriverWork() {
  ForkGate& gate = Gate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  return gate.forked_amid_work;
}

void SetForkWaitForDriverWorkForTesting(std::chrono::milliseconds wait) {
  ForkGate& gate = Gate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  gate.wait = wait;
}

DriverWork::DriverWork(DriverTail* frame) {
  if (work_depth++ > 0) return;
  EnterStretch();
  work_tail = frame;
}

DriverWork::~DriverWork() {
  if (work_depth == 0) {
    // An unwind left a report's handler (the interpreter ending a daemon thread that asked for
    // its lock) without stepping back into this stretch, which has ended already.
    if (depth_before_report > 0 && --depth_before_report == 0) {
      tail_before_report = nullptr;
      reports_while_out = 0;
    }
    return;
  }
  if (--work_depth > 0) return;
  work_tail = nullptr;
  LeaveStretch();
}

DriverTail::DriverTail(filament::Engine* engine) : engine_(engine) {}

DriverTail::~DriverTail() {
  const bool inherited = EngineInherited(engine_);
  {
    ForkGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.fences.erase(this);
  }
  if (fence_ && !inherited) engine_->destroy(fence_);
}

void DriverTail::Mark() {
  Replace(engine_->createFence());
}

void DriverTail::Settled() {
  Replace(nullptr);
}

void DriverTail::Drain() {
  engine_->flushAndWait();
  Settled();
}

void DriverTail::Replace(filament::Fence* fence) {
  filament::Fence* const old = fence_;
  fence_ = fence;
  {
    ForkGate& gate = Gate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (fence) {
      gate.fences[this] = fence;
    } else {
      gate.fences.erase(this);
    }
  }
  // No fork waits for the old fence once it has left the gate.
  if (old) engine_->destroy(old);
}

}  // namespace kinevo
