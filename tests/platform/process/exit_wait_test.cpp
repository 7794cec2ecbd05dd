// The end of the exit wait: a process whose renderer work is still under way at the deadline
// ends at exit() with its status, before the exit handlers registered earlier; one whose work has
// ended runs them. Each case runs in a forked child, which ends through exit().
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process/exit_wait.h"
#include "tests/forked_child.h"

namespace {

using kinevo::testing::RunInForkedChild;

constexpr int kLeavingStatus = 3;
constexpr int kEarlierExitHandlerRan = 40;

struct ExitWaitCase {
  const char* name;
  kinevo::ExitRendererWait renderer_wait;
  int status;
};

const ExitWaitCase kExitWaitCases[] = {
    {"renderer work past the deadline", [](long long) { return 0; }, kLeavingStatus},
    {"renderer work ended", [](long long) { return 1; }, kEarlierExitHandlerRan},
    {"no renderer", nullptr, kEarlierExitHandlerRan},
};

TEST(ExitWait, LeavesBeforeTheEarlierExitHandlersOnlyWhileWorkIsUnderWay) {
  for (const ExitWaitCase& exit_case : kExitWaitCases) {
    const int status = RunInForkedChild([&] {
      atexit([] { _exit(kEarlierExitHandlerRan); });
      kinevo::SetExitRendererWait(exit_case.renderer_wait);
      kinevo::WaitAtExit();
      exit(kLeavingStatus);
      return 0;
    });
    EXPECT_EQ(status, exit_case.status) << exit_case.name;
  }
}

}  // namespace
