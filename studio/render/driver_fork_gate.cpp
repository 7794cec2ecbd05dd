#include "studio/render/driver_fork_gate.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include <filament/Engine.h>
#include <filament/Fence.h>

#include "platform/process/fork_gate.h"
#include "platform/process/fork_handlers.h"
#include "studio/render/display_check.h"
#include "studio/render/driver_environment.h"
#include "studio/render/engine_churn.h"
#include "studio/render/engine_process.h"
#include "studio/render/filament_compat.h"

// Asked for by every target that links the library (kv_fork_handler_list), so that the linker
// takes the library's list of fork handlers in.
extern "C" {
extern const bool kv_fork_handlers_kv_render;
const bool kv_fork_handlers_kv_render = true;
}

namespace kinevo {

namespace {

thread_local int work_depth = 0;
// The engine whose frame the thread's outermost stretch draws, if it draws one.
thread_local DriverTail* work_tail = nullptr;
// The stretch a report on the thread stepped out of (below): its depth (0: none) and engine, and
// the reports made inside that report's handlers.
thread_local int depth_before_report = 0;
thread_local DriverTail* tail_before_report = nullptr;
thread_local int reports_while_out = 0;

// The calling thread's stretch of driver work begins once no fork is under way, and ends. Once
// the process's exit has closed driver work, a thread stops as it begins a stretch, in the gate
// (CloseDriverWorkForExit), and ends with the process.
void EnterStretch() {
  EnterForkGateStretch(StretchKind::DRIVER_WORK);
}

void LeaveStretch() {
  LeaveForkGateStretch(StretchKind::DRIVER_WORK);
}

// A fork waits for the frames an engine's driver thread still runs through the fence behind them.
bool WaitForFence(void* fence, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::max(deadline - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration::zero());
  const uint64_t nanoseconds = std::chrono::nanoseconds(left).count();
  return static_cast<filament::Fence*>(fence)->wait(filament::Fence::Mode::DONT_FLUSH,
                                                    nanoseconds) ==
         filament::Fence::FenceStatus::CONDITION_SATISFIED;
}

// The renderer's list of fork handlers (fork_handlers.h).
void RegisterRendererForkHandlers() {
  // The prepare handlers run in the reverse order of this list, after the fork gate's, which
  // waits for the driver work first: a stretch of it may lock these tables.
  RegisterForkHandlers(EngineTableForkHandlers());
  RegisterForkHandlers(EngineChurnForkHandlers());
  RegisterForkHandlers(XErrorLogForkHandlers());
  RegisterForkHandlers(compat::ClearOptionsForkHandlers());
  RegisterForkHandlers(DriverEnvironmentForkHandlers());
}

[[gnu::init_priority(kRendererForkHandlers)]] const ForkHandlerList renderer_fork_handlers(
    &RegisterRendererForkHandlers);

}  // namespace

// A report's handler may run code that waits for another thread: Python code waits for the
// interpreter lock, which a thread forking through os.fork holds while its fork waits for this
// thread's stretch. A frame's stretch therefore ends while the report's handlers run: first the
// engine runs what the frame has handed it so far (the driver is idle then, as between frames),
// then the stretch ends, and it begins again, once no fork is under way, after the handlers.
// Only the frame's own code steps out: inside a nested stretch the thread waits for the engine,
// which may run code that reports, and cannot wait for it again. Stretches without a frame never
// report.
void StepOutOfFrameForReport() {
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

// The wait is for a fork under way only, which no longer waits for this thread.
void StepBackIntoFrameAfterReport() {
  if (depth_before_report == 0) return;
  if (reports_while_out > 0) {
    --reports_while_out;
    return;
  }
  EnterStretch();
  work_depth = std::exchange(depth_before_report, 0);
  work_tail = std::exchange(tail_before_report, nullptr);
}

bool WaitForDriverWorkToEnd(std::chrono::steady_clock::time_point deadline) {
  return WaitForStretchesToEnd(StretchKind::DRIVER_WORK, deadline);
}

void CloseDriverWorkForExit() {
  CloseForExit(StretchKind::DRIVER_WORK);
}

bool ForkedAmidDriverWork() {
  return ForkedAmid(StretchKind::DRIVER_WORK);
}

const char* RenderRefusalAfterFork() {
  if (ForkedAmidDriverWork()) return kForkedAmidDriverWorkError;
  if (ForkedAmid(StretchKind::WINDOW_SYSTEM)) return kForkedAmidWindowSystemError;
  return nullptr;
}

void SetForkWaitForDriverWorkForTesting(std::chrono::milliseconds wait) {
  SetForkWaitForTesting(wait);
}

DriverWork::DriverWork(DriverTail* frame) {
  if (work_depth++ > 0) return;
  EnterStretch();
  work_tail = frame;
}

DriverWork::~DriverWork() {
  if (--work_depth > 0) return;
  work_tail = nullptr;
  LeaveStretch();
}

DriverTail::DriverTail(filament::Engine* engine) : engine_(engine) {}

DriverTail::~DriverTail() {
  const bool inherited = EngineInherited(engine_);
  ForgetHandedOffWork(this);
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
  if (fence) {
    NoteHandedOffWork(this, StretchKind::DRIVER_WORK, &WaitForFence, fence);
  } else {
    ForgetHandedOffWork(this);
  }
  // No fork waits for the old fence once it has left the gate.
  if (old) engine_->destroy(old);
}

}  // namespace kinevo
