#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "studio/render/driver_fork_gate.h"
#include "studio/render/render_context.h"
#include "tests/forked_child.h"
#include "tests/studio/render/error_capture.h"

namespace {

using filament::backend::Backend;
using kinevo::RenderContext;
using kinevo::testing::RunInForkedChild;

// In a child: 0 when making a context is refused with the fork's error, reported and thrown.
int ContextRefused(ErrorCapture& errors) {
  errors.Clear();
  try {
    RenderContext context(kvrfContextConfig_{}, Backend::NOOP);
    return 1;
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()) != kinevo::kForkedAmidDriverWorkError) return 2;
  }
  return errors.messages() == std::vector<std::string>{kinevo::kForkedAmidDriverWorkError} ? 0 : 3;
}

// In a child: 0 when the process is not marked and makes a context.
int ContextMade() {
  if (kinevo::ForkedAmidDriverWork()) return 1;
  RenderContext context(kvrfContextConfig_{}, Backend::NOOP);
  return context.engine() ? 0 : 2;
}

// Another thread's stretch of driver work, held open until Release().
class HeldWork {
 public:
  HeldWork()
      : thread_([this] {
          kinevo::DriverWork work;
          std::unique_lock<std::mutex> lock(mutex_);
          started_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
        }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
  }
  ~HeldWork() { Release(); }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
  std::thread thread_;
};

TEST(DriverForkGate, AForkThatOutwaitsAnotherThreadsDriverWorkMakesAChildThatRefusesContexts) {
  ErrorCapture errors;
  {
    // The stretch outlasts the fork's wait (shortened here from its seconds).
    kinevo::SetForkWaitForDriverWorkForTesting(std::chrono::milliseconds(50));
    HeldWork held;
    const int child = RunInForkedChild([&] {
      if (!kinevo::ForkedAmidDriverWork()) return 10;
      // Its own children inherit the locks as they were, held.
      const int grandchild = RunInForkedChild([&] { return ContextRefused(errors); });
      return grandchild != 0 ? 20 + grandchild : ContextRefused(errors);
    });
    kinevo::SetForkWaitForDriverWorkForTesting(kinevo::kForkWaitForDriverWork);
    EXPECT_EQ(child, 0);
  }
  // Once the work has ended, a fork waits for nothing and its child makes contexts.
  EXPECT_FALSE(kinevo::ForkedAmidDriverWork());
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

}  // namespace
