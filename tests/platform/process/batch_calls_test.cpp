// The batch calls under way and the thread's own, with Python code that a hook runs stepped out of
// them, across fork().
#include "platform/process/batch_calls.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/forked_child.h"

namespace {

using kinevo::testing::RunInForkedChild;

// Holds a batch call open on a thread of its own until released.
class CallOnAnotherThread {
 public:
  CallOnAnotherThread()
      : thread_([this] {
          const kinevo::BatchCall call;
          std::unique_lock<std::mutex> lock(mutex_);
          started_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
        }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
  }
  ~CallOnAnotherThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false, released_ = false;
  std::thread thread_;
};

TEST(BatchCalls, AThreadIsInItsOwnCallUntilHookCodeStepsOutOfIt) {
  {
    const CallOnAnotherThread other;
    EXPECT_TRUE(kinevo::BatchCallsUnderWay());
    EXPECT_FALSE(kinevo::InOwnBatchCall());
    {
      const kinevo::BatchCall call;
      EXPECT_TRUE(kinevo::InOwnBatchCall());
      const int outer = kinevo::LeaveBatchCalls();
      EXPECT_FALSE(kinevo::InOwnBatchCall());
      {
        const kinevo::BatchCall from_hook_code;  // a call of its own
        EXPECT_TRUE(kinevo::InOwnBatchCall());
        const int inner = kinevo::LeaveBatchCalls();
        EXPECT_FALSE(kinevo::InOwnBatchCall());
        kinevo::RestoreBatchCalls(inner);
        EXPECT_TRUE(kinevo::InOwnBatchCall());
      }
      EXPECT_FALSE(kinevo::InOwnBatchCall());
      kinevo::RestoreBatchCalls(outer);
      EXPECT_TRUE(kinevo::InOwnBatchCall());
    }
    EXPECT_FALSE(kinevo::InOwnBatchCall());
  }
  EXPECT_FALSE(kinevo::BatchCallsUnderWay());
}

TEST(BatchCalls, AChildCountsTheForkingThreadsOwnCallsOnlyAndKeepsItsStepOut) {
  const CallOnAnotherThread other;  // that thread is not in the child
  kinevo::BeginBatchCall();
  const int outside = kinevo::LeaveBatchCalls();  // the fork comes from code a hook runs
  const int child = RunInForkedChild([outside] {
    if (!kinevo::BatchCallsUnderWay()) return 10;
    if (kinevo::InOwnBatchCall()) return 20;
    kinevo::RestoreBatchCalls(outside);
    if (!kinevo::InOwnBatchCall()) return 30;
    kinevo::EndBatchCall();
    return kinevo::BatchCallsUnderWay() || kinevo::InOwnBatchCall() ? 40 : 0;
  });
  kinevo::RestoreBatchCalls(outside);
  kinevo::EndBatchCall();
  EXPECT_EQ(child, 0);
  EXPECT_FALSE(kinevo::InOwnBatchCall());
}

}  // namespace
