#include "platform/process/fork_gate.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process/fork_generation.h"
#include "tests/forked_child.h"
#include "tests/platform/process/held_on_another_thread.h"

namespace kinevo {
namespace {

using ::kinevo::testing::HeldOnAnotherThread;
using ::kinevo::testing::RunForkedWhileAnotherThreadHolds;
using ::kinevo::testing::RunInForkedChild;

constexpr StretchKind kKinds[] = {StretchKind::DRIVER_WORK, StretchKind::WINDOW_SYSTEM};

StretchKind OtherKind(StretchKind kind) {
  return kind == StretchKind::DRIVER_WORK ? StretchKind::WINDOW_SYSTEM : StretchKind::DRIVER_WORK;
}

// In a child: 0 when it was forked amid no stretch.
int ForkedAmidNone() {
  return ForkedAmid(StretchKind::DRIVER_WORK) || ForkedAmid(StretchKind::WINDOW_SYSTEM) ? 1 : 0;
}

// Another thread's stretch of `kind`, held open until destroyed.
HeldOnAnotherThread HeldStretch(StretchKind kind) {
  return HeldOnAnotherThread([kind] { return ForkGateStretch(kind); });
}

// The fork's wait, shortened for a test and put back after it.
class ShortForkWait {
 public:
  ShortForkWait() { SetForkWaitForTesting(std::chrono::milliseconds(50)); }
  ~ShortForkWait() { SetForkWaitForTesting(kForkWait); }
};

TEST(ForkGate, AForkWaitsForAnotherThreadsStretchToEnd) {
  for (StretchKind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The holder leaves its stretch a moment after the fork has begun; the child's copy of the
    // flag tells whether the fork happened after that.
    std::atomic<bool> left{false};
    const int child =
        RunForkedWhileAnotherThreadHolds([&] { EnterForkGateStretch(kind); },
                                         [&] {
                                           left = true;
                                           LeaveForkGateStretch(kind);
                                         },
                                         [&] { return left && ForkedAmidNone() == 0 ? 0 : 1; });
    EXPECT_EQ(child, 0);
  }
}

TEST(ForkGate, AForkPastItsWaitMarksTheChildAndItsDescendantsWithTheKindItWasForkedAmid) {
  for (StretchKind kind : kKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    int child = -100;
    {
      ShortForkWait short_wait;
      const HeldOnAnotherThread held = HeldStretch(kind);
      child = RunInForkedChild([kind] {
        auto marked = [kind] { return ForkedAmid(kind) && !ForkedAmid(OtherKind(kind)); };
        if (!marked()) return 1;
        // The child's own stretches go on without waiting, and its children keep the mark.
        { ForkGateStretch stretch(kind); }
        return RunInForkedChild([&] { return marked() ? 0 : 1; }) == 0 ? 0 : 2;
      });
    }
    EXPECT_EQ(child, 0);
    // Once the stretch has ended, a fork waits for nothing and marks nothing.
    EXPECT_EQ(RunInForkedChild(&ForkedAmidNone), 0);
  }
}

TEST(ForkGate, AForkFromInsideAStretchMarksTheChildAtOnce) {
  int child = -100;
  {
    ForkGateStretch stretch(StretchKind::WINDOW_SYSTEM);
    child = RunInForkedChild([] {
      return ForkedAmid(StretchKind::WINDOW_SYSTEM) && !ForkedAmid(StretchKind::DRIVER_WORK) ? 0
                                                                                             : 1;
    });
  }
  EXPECT_EQ(child, 0);
  EXPECT_EQ(RunInForkedChild(&ForkedAmidNone), 0);
}

TEST(ForkGate, AThreadInsideAStretchBeginsAnotherKindWithoutWaitingForTheFork) {
  // The fork waits for the holder's driver work; the holder, before it leaves it, opens a display
  // connection (a stretch of the other kind). Waiting for the fork there, it would hold the fork
  // up for the whole of its wait, and the child would be marked.
  const int child =
      RunForkedWhileAnotherThreadHolds([] { EnterForkGateStretch(StretchKind::DRIVER_WORK); },
                                       [] {
                                         { ForkGateStretch nested(StretchKind::WINDOW_SYSTEM); }
                                         LeaveForkGateStretch(StretchKind::DRIVER_WORK);
                                       },
                                       &ForkedAmidNone);
  EXPECT_EQ(child, 0);
}

TEST(ForkGate, AStretchBegunWhileAForkWaitsBeginsAfterTheFork) {
  std::atomic<bool> began{false};
  std::thread latecomer;
  const int child = RunForkedWhileAnotherThreadHolds(
      [] { EnterForkGateStretch(StretchKind::DRIVER_WORK); },
      [&] {
        latecomer = std::thread([&] {
          ForkGateStretch stretch(StretchKind::WINDOW_SYSTEM);
          began = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        LeaveForkGateStretch(StretchKind::DRIVER_WORK);
      },
      [&] { return began || ForkedAmidNone() != 0 ? 1 : 0; });
  latecomer.join();
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(began);
}

// Work handed to a thread the gate does not see: done once `done` is set.
std::atomic<bool> handed_off_done{false};
bool WaitForHandedOff(void*, std::chrono::steady_clock::time_point deadline) {
  while (!handed_off_done) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ForkGate, AForkWaitsForHandedOffWorkAndMarksTheChildWhenItOutlastsTheWait) {
  int owner = 0;
  handed_off_done = false;
  NoteHandedOffWork(&owner, StretchKind::DRIVER_WORK, &WaitForHandedOff, nullptr);
  std::thread worker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    handed_off_done = true;
  });
  const int waited = RunInForkedChild([] { return handed_off_done && !ForkedAmidNone() ? 0 : 1; });
  worker.join();
  EXPECT_EQ(waited, 0);

  handed_off_done = false;
  int outlasted = -100;
  {
    ShortForkWait short_wait;
    outlasted = RunInForkedChild([] {
      return ForkedAmid(StretchKind::DRIVER_WORK) && !ForkedAmid(StretchKind::WINDOW_SYSTEM) ? 0
                                                                                             : 1;
    });
  }
  ForgetHandedOffWork(&owner);
  EXPECT_EQ(outlasted, 0);
  EXPECT_EQ(RunInForkedChild(&ForkedAmidNone), 0);
}

TEST(ForkGate, EveryForkIsCountedInTheChild) {
  // The gate's list counts the fork generation of whatever links it.
  const int64_t here = ForkGeneration();
  EXPECT_EQ(RunInForkedChild([here] { return ForkGeneration() == here + 1 ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace kinevo
