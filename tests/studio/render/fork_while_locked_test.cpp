// A child forked while another thread holds one of the renderer's process-wide locks can take
// that lock itself.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process/fork_handlers.h"
#include "studio/render/display_check.h"
#include "studio/render/engine_churn.h"
#include "tests/forked_child.h"

namespace {

using kinevo::ForkHandlers;
using kinevo::testing::RunForkedWhileAnotherThreadHolds;

struct LockUse {
  const char* lock;
  ForkHandlers (*handlers)();  // hold the lock as a fork does (prepare) and let go (parent)
  void (*use)();               // an entry point that takes the lock
};

const LockUse kLockUses[] = {
    {"engine churn", &kinevo::EngineChurnForkHandlers, [] { kinevo::LiveTextures(nullptr); }},
    {"X errors", &kinevo::XErrorLogForkHandlers, [] { kinevo::ForgetXErrors(); }},
};

TEST(RendererForkWhileLocked, TheChildTakesTheLockThatAnotherThreadHeld) {
  for (const LockUse& row : kLockUses) {
    SCOPED_TRACE(row.lock);
    const int child = RunForkedWhileAnotherThreadHolds(
        [&] { row.handlers().prepare(); }, [&] { row.handlers().in_parent(); },
        [&] {
          alarm(10);  // a child waiting for the lock ends with SIGALRM
          row.use();
          return 0;
        });
    EXPECT_EQ(child, 0) << "128 + 14: the child waited for the lock";
  }
}

}  // namespace
