#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <kinevo/kinevo.h>
#include <pthread.h>
#include <unistd.h>

#include "platform/process/fork_generation.h"
#include "studio/render/display_check.h"
#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_churn.h"
#include "studio/render/engine_process.h"
#include "studio/render/filament_compat.h"
#include "studio/render/render_context.h"
#include "studio/render/renderer_lock_knob.h"
#include "studio/render/report.h"
#include "tests/forked_child.h"
#include "tests/platform/process/held_on_another_thread.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/test_assets.h"

namespace {

using filament::backend::Backend;
using kinevo::RenderContext;
using kinevo::testing::HeldOnAnotherThread;
using kinevo::testing::kPollSeconds;
using kinevo::testing::RunForkedWhileAnotherThreadIsInside;
using kinevo::testing::RunInForkedChild;

// In a child: 0 when making a context is refused with the fork's error, reported and thrown.
int ContextRefused(ErrorCapture& errors, const char* refusal = kinevo::kForkedAmidDriverWorkError) {
  errors.Clear();
  try {
    RenderContext context(kvrfContextConfig_{}, Backend::NOOP);
    return 1;
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()) != refusal) return 2;
  }
  return errors.messages() == std::vector<std::string>{refusal} ? 0 : 3;
}

// In a child: 0 when the process is not marked and makes a context.
int ContextMade() {
  if (kinevo::ForkedAmidDriverWork()) return 1;
  TestAssets::Use();
  RenderContext context(kvrfContextConfig_{}, Backend::NOOP);
  return context.engine() ? 0 : 2;
}

// Another thread's stretch of driver work (or of `kind`), held open until Release(), which lets it
// run `then` before it ends.
HeldOnAnotherThread HeldWork(
    std::function<void()> then = [] {},
    kinevo::StretchKind kind = kinevo::StretchKind::DRIVER_WORK) {
  return HeldOnAnotherThread([kind] { return kinevo::ForkGateStretch(kind); }, std::move(then));
}

// The driver's locks, or Xlib's, which a context's display connections take (a connection's
// opening holds Xlib's lock of the whole process until the display answers).
TEST(DriverForkGate,
     AForkThatOutwaitsAnotherThreadsDriverOrDisplayWorkMakesAChildThatRefusesContexts) {
  ErrorCapture errors;
  const struct {
    kinevo::StretchKind kind;
    const char* refusal;
  } cases[] = {{kinevo::StretchKind::DRIVER_WORK, kinevo::kForkedAmidDriverWorkError},
               {kinevo::StretchKind::WINDOW_SYSTEM, kinevo::kForkedAmidWindowSystemError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    // The stretch outlasts the fork's wait (shortened here from its seconds).
    kinevo::SetForkWaitForDriverWorkForTesting(std::chrono::milliseconds(50));
    const HeldOnAnotherThread held = HeldWork([] {}, c.kind);
    const int child = RunInForkedChild([&] {
      const char* refusal = kinevo::RenderRefusalAfterFork();
      if (!refusal || std::string(refusal) != c.refusal) return 10;
      // Its own children inherit the locks as they were, held.
      const int grandchild = RunInForkedChild([&] { return ContextRefused(errors, c.refusal); });
      return grandchild != 0 ? 20 + grandchild : ContextRefused(errors, c.refusal);
    });
    kinevo::SetForkWaitForDriverWorkForTesting(kinevo::kForkWaitForDriverWork);
    EXPECT_EQ(child, 0);
  }
  // Once the work has ended, a fork waits for nothing and its child makes contexts.
  EXPECT_FALSE(kinevo::ForkedAmidDriverWork());
  EXPECT_EQ(RunInForkedChild(&ContextMade), 0);
  EXPECT_TRUE(errors.messages().empty());
}

TEST(DriverForkGate, TheForkHandlersAreInPlaceBeforeAnythingOfTheRendererRuns) {
  // Registered by a thread's first use instead, they could meet another thread's fork half done.
  // Nothing here calls the renderer before the fork: the child counts it all the same.
  EXPECT_EQ(RunInForkedChild([] { return kinevo::ForkGeneration() == 1 ? 0 : 1; }), 0);
}

std::atomic<HeldOnAnotherThread*> released_at_fork{nullptr};

TEST(DriverForkGate, AStretchThatTouchesTheEngineTableWhileAForkWaitsEndsBeforeTheFork) {
  ErrorCapture errors;
  // The renderer's fork handlers are in place since its load. Registered after them, this
  // prepare handler runs before the gate's, as a fork begins.
  static const bool registered =
      pthread_atfork(
          [] {
            if (HeldOnAnotherThread* held = released_at_fork.exchange(nullptr)) held->Release();
          },
          nullptr, nullptr) == 0;
  ASSERT_TRUE(registered);
  // As a frame drops a swap chain, the stretch reads the table of engines, which every fork
  // locks from its own handler until the fork: the fork must wait for the stretch first.
  HeldOnAnotherThread held = HeldWork([] { kinevo::ForgetEngineMade(nullptr); });
  released_at_fork = &held;
  EXPECT_EQ(RunInForkedChild(&ContextMade), 0);
  EXPECT_TRUE(errors.messages().empty());
}

TEST(DriverForkGate, AForkFromInsideDriverWorkMakesAChildThatRefusesContextsAtOnce) {
  ErrorCapture errors;
  int child = -100;
  {
    // As a report inside a frame that forks: the fork cannot wait for its own thread's work.
    kinevo::DriverWork work;
    child = RunInForkedChild([&] { return ContextRefused(errors); });
  }
  EXPECT_EQ(child, 0);
  EXPECT_EQ(RunInForkedChild(&ContextMade), 0);
}

// A log handler that waits for a lock the forking thread holds, as a Python handler waits for
// the interpreter lock while os.fork holds it.
std::mutex held_by_forker;
std::atomic<bool> in_handler{false};
void WaitForTheForker(const kvLogRecord*) {
  in_handler = true;
  std::lock_guard<std::mutex> lock(held_by_forker);
}

TEST(DriverForkGate, AReportInsideAFrameRunsItsHandlerOutsideTheFramesDriverWork) {
  TestAssets::Use();
  kinevo::SetForkWaitForDriverWorkForTesting(std::chrono::milliseconds(200));
  const kvfLogHandler previous = kvu_setLogHandler(&WaitForTheForker);
  std::unique_lock<std::mutex> forker(held_by_forker);
  in_handler = false;
  bool frame_went_on = false;
  std::thread renderer([&] {
    RenderContext context(kvrfContextConfig_{}, Backend::NOOP);
    kinevo::DriverTail tail(context.engine());
    kinevo::DriverWork frame(&tail);
    kinevo::ReportWarning("A report inside the frame.");
    frame_went_on = true;
  });
  while (!in_handler) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The fork finds no driver work under way, though the frame's thread waits inside its report.
  const int child = RunInForkedChild([] { return kinevo::ForkedAmidDriverWork() ? 1 : 0; });
  forker.unlock();
  renderer.join();
  kvu_setLogHandler(previous);
  kinevo::SetForkWaitForDriverWorkForTesting(kinevo::kForkWaitForDriverWork);
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(frame_went_on);
  // The frame's thread stepped back into its work and left it: nothing is left for a fork.
  EXPECT_EQ(RunInForkedChild([] { return kinevo::ForkedAmidDriverWork() ? 1 : 0; }), 0);
}

// A handler that leaves a report inside a frame by an exception (the trap of a batch call that
// fails inside a Python log handler throws to that call), or ends its thread (the interpreter
// ends a daemon thread that asks for its lock): what the frame runs after the report, normally or
// as it unwinds, is driver work again, which a fork waits for.
struct ThrownOut {};
void ThrowOut(const kvLogRecord*) {
  throw ThrownOut{};
}
void FailingReportInside() {
  const kvfLogHandler previous = _kvPRIVATE_setTlsLogHandler(&ThrowOut);
  try {
    kvu_error("A failing call inside the report's handler.");
  } catch (const ThrownOut&) {
  }
  _kvPRIVATE_setTlsLogHandler(previous);
}
void FailingReportInsideLog(const kvLogRecord*) {
  FailingReportInside();
}
void FailingReportInsideWarning(const char*) {
  FailingReportInside();
}
void EndTheThread(const kvLogRecord*) {
  pthread_exit(nullptr);
}

// Holds a thread in Here() until Release().
class Pause {
 public:
  void Here() {
    std::unique_lock<std::mutex> lock(mutex_);
    there_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitUntilThere() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return there_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool there_ = false;
  bool released_ = false;
};

// Pauses as its scope is left, by a return or an unwind.
struct PauseOnLeaving {
  Pause& pause;
  ~PauseOnLeaving() { pause.Here(); }
};

TEST(DriverForkGate, WhatAFrameRunsAfterAReportWhoseHandlerLeftByAnExceptionIsDriverWork) {
  struct Case {
    const char* handler;
    kvfLogHandler log;             // the process-wide log handler, if not null
    void (*warning)(const char*);  // kvu_user_warning
  } cases[] = {
      {"a log handler whose own report fails", &FailingReportInsideLog, nullptr},
      {"a warning handler whose own report fails", nullptr, &FailingReportInsideWarning},
      {"a log handler that ends the thread", &EndTheThread, nullptr},
  };
  ErrorCapture errors;
  TestAssets::Use();
  kinevo::SetForkWaitForDriverWorkForTesting(std::chrono::milliseconds(50));
  auto marked = [] { return kinevo::ForkedAmidDriverWork() ? 1 : 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    const kvfLogHandler previous = c.log ? kvu_setLogHandler(c.log) : nullptr;
    kvu_user_warning = c.warning;
    Pause pause;
    std::thread renderer([&] {
      RenderContext context(kvrfContextConfig_{}, Backend::NOOP);
      kinevo::DriverTail tail(context.engine());
      kinevo::DriverWork frame(&tail);
      const PauseOnLeaving rest_of_the_frame{pause};
      kinevo::ReportWarning("A report inside the frame.");
    });
    pause.WaitUntilThere();
    const int child = RunInForkedChild(marked);
    pause.Release();
    renderer.join();
    kvu_user_warning = nullptr;
    if (c.log) kvu_setLogHandler(previous);
    EXPECT_EQ(child, 1) << "the fork did not wait for the rest of the frame";
    // The frame's driver work ended with it.
    EXPECT_EQ(RunInForkedChild(marked), 0);
  }
  kinevo::SetForkWaitForDriverWorkForTesting(kinevo::kForkWaitForDriverWork);
}

// A child forked while another thread's call holds one of the renderer's process-wide locks can
// take that lock itself: the fork's handlers take the very lock that the call holds.
struct LockUse {
  const char* lock;
  kinevo::RendererLock knob;
  void (*use)();  // the call that takes the lock where its knob is
};

const LockUse kLockUses[] = {
    {"engine churn", kinevo::RendererLock::ENGINE_CHURN, [] { kinevo::LiveTextures(nullptr); }},
    {"X errors", kinevo::RendererLock::X_ERRORS, [] { kinevo::ForgetXErrors(); }},
    {"engine table", kinevo::RendererLock::ENGINE_TABLE, [] { kinevo::ForgetEngineMade(nullptr); }},
    {"clear options", kinevo::RendererLock::CLEAR_OPTIONS,
     [] { kinevo::compat::GetClearOptions(nullptr); }},
};

TEST(RendererForkWhileLocked, TheChildTakesTheLockThatAnotherThreadsCallHeld) {
  kinevo::LockKnob& knob = kinevo::renderer_lock_knob;
  for (const LockUse& row : kLockUses) {
    SCOPED_TRACE(row.lock);
    const int child = RunForkedWhileAnotherThreadIsInside(
        [&] { knob.Arm(static_cast<int>(row.knob)); }, row.use,
        [&] { return knob.WaitStopped(std::chrono::duration<double>(kPollSeconds)); },
        [&] { knob.LetGo(); },
        [&] {
          row.use();
          return 0;
        });
    EXPECT_EQ(child, 0);
  }
}

}  // namespace
