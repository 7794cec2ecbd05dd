#include "platform/process/fork_gate.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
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

// Handed-off work that outlasts any wait: it runs until the test lets it go.
std::atomic<bool> fork_waits_for_work{false};
std::atomic<bool> work_let_go{false};
bool WaitUntilLetGo(void*, std::chrono::steady_clock::time_point) {
  fork_waits_for_work = true;
  while (!work_let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// True once thread `tid` of this process is in pause(): where a stretch closed for the exit
// stops it.
bool Paused(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return syscall >> number && number == SYS_pause;
}

// A thread that begins a stretch of driver work after the exit closed it (alone, or inside a
// stretch of the other kind): 0 once it has stopped there, 1 if it went on.
int StopsAtTheGate(bool inside_window_system) {
  struct Seen {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> went_on{false};
  };
  auto seen = std::make_shared<Seen>();
  std::thread([seen, inside_window_system] {
    seen->tid = gettid();
    std::optional<ForkGateStretch> outer;
    if (inside_window_system) outer.emplace(StretchKind::WINDOW_SYSTEM);
    ForkGateStretch stretch(StretchKind::DRIVER_WORK);
    seen->went_on = true;
  }).detach();  // stopped for good: it ends with the child
  while (seen->tid == 0 || !Paused(seen->tid)) {
    if (seen->went_on) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

TEST(ForkGate, TheExitsWaitNeitherWaitsForAForkNorLetsNewDriverWorkBegin) {
  // In a child: the threads stopped for good end with it.
  const int child = RunInForkedChild([] {
    // Another thread forks, and its fork holds the gate's lock while it waits for handed-off work.
    int owner = 0;
    NoteHandedOffWork(&owner, StretchKind::DRIVER_WORK, &WaitUntilLetGo, nullptr);
    std::thread forker([] { RunInForkedChild([] { return 0; }); });
    while (!fork_waits_for_work) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CloseForExit(StretchKind::DRIVER_WORK);
    // The exit's time is up: the wait does not wait for the lock, which counts as work under way.
    const bool ended =
        WaitForStretchesToEnd(StretchKind::DRIVER_WORK, std::chrono::steady_clock::now());
    work_let_go = true;
    forker.join();
    ForgetHandedOffWork(&owner);
    if (ended) return 1;
    // Driver work begun on another thread from now on stops at the gate, inside no stretch.
    if (StopsAtTheGate(false) != 0) return 2;
    if (StopsAtTheGate(true) != 0) return 3;
    const auto far = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (StretchKind kind : kKinds) {
      if (!WaitForStretchesToEnd(kind, far)) return 4;
    }
    // The exiting thread's own goes on.
    { ForkGateStretch own(StretchKind::DRIVER_WORK); }
    return 0;
  });
  EXPECT_EQ(child, 0);
}

// A fork waits as long as it takes in the tests below: only what they let go ends its wait.
class EndlessForkWait {
 public:
  EndlessForkWait() { SetForkWaitForTesting(std::chrono::hours(24)); }
  ~EndlessForkWait() { SetForkWaitForTesting(kForkWait); }
};

TEST(ForkGate, AWaitBeforeForkWaitsForOthersStretchesAndHoldsNewOnesOffUntilTheFork) {
  const EndlessForkWait endless;
  // The wait returns once the other thread has left its stretch.
  std::atomic<bool> left{false};
  std::optional<HeldOnAnotherThread> held(
      std::in_place, [] { return ForkGateStretch(StretchKind::WINDOW_SYSTEM); },
      [&] { left = true; });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held->Release();
  });
  WaitForStretchesBeforeFork();
  EXPECT_TRUE(left);
  releaser.join();
  held.reset();

  // A stretch begun from then on waits for the fork.
  std::atomic<bool> began{false};
  std::thread latecomer([&] {
    ForkGateStretch stretch(StretchKind::DRIVER_WORK);
    began = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(began);
  const int child = RunInForkedChild([&] { return began || ForkedAmidNone() != 0 ? 1 : 0; });
  latecomer.join();
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(began);
}

// Whether the calling thread counts as holding the interpreter lock, for the tests below.
thread_local bool holds_lock_here = false;
int HoldsLockHere() {
  return holds_lock_here ? 1 : 0;
}

class LockCheckForTest {
 public:
  LockCheckForTest() { SetInterpreterLockCheck(&HoldsLockHere); }
  ~LockCheckForTest() { SetInterpreterLockCheck(nullptr); }
};

TEST(ForkGate, AThreadHoldingTheInterpreterLockBeginsItsStretchBesideAWaitBeforeFork) {
  // The forking thread needs that lock back before it forks: holding the thread off would hold
  // the fork up for good. The fork waits for the stretch instead.
  const EndlessForkWait endless;
  const LockCheckForTest check;
  WaitForStretchesBeforeFork();
  const int child = RunForkedWhileAnotherThreadHolds(
      [] {
        holds_lock_here = true;
        EnterForkGateStretch(StretchKind::DRIVER_WORK);
      },
      [] { LeaveForkGateStretch(StretchKind::DRIVER_WORK); }, &ForkedAmidNone);
  EXPECT_EQ(child, 0);
}

TEST(ForkGate, AForkAfterAWaitBeforeForkWaitsOnlyWithinThatWaitsDeadline) {
  int child = -100;
  {
    ShortForkWait short_wait;
    const HeldOnAnotherThread held = HeldStretch(StretchKind::DRIVER_WORK);
    WaitForStretchesBeforeFork();  // over after 50 ms, the stretch still under way
    // A fork that waited anew would wait for the stretch, which ends after the fork.
    const EndlessForkWait endless;
    child = RunInForkedChild([] { return ForkedAmid(StretchKind::DRIVER_WORK) ? 0 : 1; });
  }
  EXPECT_EQ(child, 0);
  EXPECT_EQ(RunInForkedChild(&ForkedAmidNone), 0);
}

TEST(ForkGate, AnAbandonedWaitBeforeForkHoldsNoStretchOff) {
  const EndlessForkWait endless;
  WaitForStretchesBeforeFork();
  std::thread latecomer([] { ForkGateStretch stretch(StretchKind::WINDOW_SYSTEM); });
  AbandonWaitBeforeFork();
  latecomer.join();
  // Nor does it count at the next fork.
  EXPECT_EQ(RunInForkedChild(&ForkedAmidNone), 0);
}

TEST(ForkGate, EveryForkIsCountedInTheChild) {
  // The gate's list counts the fork generation of whatever links it.
  const int64_t here = ForkGeneration();
  EXPECT_EQ(RunInForkedChild([here] { return ForkGeneration() == here + 1 ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace kinevo
