// The batch calls under way and the thread's own, with Python code that a hook runs stepped out of
// them, across fork().
#include "platform/process/batch_calls.h"

#include <gtest/gtest.h>

#include "tests/forked_child.h"
#include "tests/platform/process/held_on_another_thread.h"

namespace {

using kinevo::testing::HeldOnAnotherThread;
using kinevo::testing::RunInForkedChild;

// Another thread's batch call, held open until destroyed.
HeldOnAnotherThread CallOnAnotherThread() {
  return HeldOnAnotherThread([] { return kinevo::BatchCall(); });
}

TEST(BatchCalls, AThreadIsInItsOwnCallUntilHookCodeStepsOutOfIt) {
  {
    const HeldOnAnotherThread other = CallOnAnotherThread();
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
  const HeldOnAnotherThread other = CallOnAnotherThread();  // that thread is not in the child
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
