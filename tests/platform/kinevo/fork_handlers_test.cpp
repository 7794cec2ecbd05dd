// The engine library's fork handlers: a child forked while another thread holds one of the
// engine's process-wide locks can take that lock itself.
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <kinevo/kinevo.h>
#include <kinevo/kv_log.h>
#include <kinevo/kvtest.h>

#include "tests/forked_child.h"

extern "C" {
void _kvPRIVATE_registerWrapper(int kind, const void* raw, void* wrapper);
void _kvPRIVATE_unregisterWrapper(int kind, const void* raw, void* wrapper);
void* _kvPRIVATE_findWrapper(int kind, const void* raw);
}

namespace {

using kinevo::testing::RunForkedWhileAnotherThreadIsInside;

struct LockUse {
  const char* lock;
  void (*use)();  // the call that takes the lock where kvtest_stopInsideLock stops
};

const LockUse kLockUses[] = {
    {"wrappers",
     [] {
       int raw = 0;
       _kvPRIVATE_registerWrapper(0, &raw, &raw);
       _kvPRIVATE_findWrapper(0, &raw);
       _kvPRIVATE_unregisterWrapper(0, &raw, &raw);
     }},
    {"log_config",
     [] {
       kvLogConfig config;
       kvu_getLogConfig(&config);
     }},
    {"last_error", [] { kvu_error("inside the call"); }},
    {"resource_providers", [] { kvp_providerCount(); }},
    {"batch_log", [] { kvtest_batchLogSize(); }},
    {"camera_moves", [] { kvtest_moveCameraCount(); }},
    {"ray_script", [] { kvtest_rayClearScript(); }},
    {"test_knobs", [] { kvtest_reset(); }},
};

// Another thread is stopped inside the call, holding the lock where the call holds it: the fork's
// handlers must take that very lock, so that the child's copy is free.
TEST(ForkWhileLocked, TheChildTakesTheLockThatAnotherThreadsCallHeld) {
  // kvu_error returns, and prints nothing, in the parent and the child.
  const int mode = kvu_setErrorMode(kvERRMODE_RETURN);
  kvLogConfig saved;
  kvu_getLogConfig(&saved);
  const kvLogConfig quiet = {0, 0, 0};
  kvu_setLogConfig(&quiet);
  for (const LockUse& row : kLockUses) {
    SCOPED_TRACE(row.lock);
    const int child = RunForkedWhileAnotherThreadIsInside(
        [&] { EXPECT_EQ(kvtest_stopInsideLock(row.lock), 1); }, row.use,
        [] { return kvtest_waitStoppedInsideLock(kinevo::testing::kPollSeconds) == 1; },
        [] { kvtest_letGoOfLock(); },
        [&] {
          row.use();
          return 0;
        });
    EXPECT_EQ(child, 0);
  }
  kvu_setLogConfig(&saved);
  kvu_setErrorMode(mode);
}

TEST(ForkWhileLocked, UnknownLockNames) {
  EXPECT_EQ(kvtest_stopInsideLock("no such lock"), 0);
  EXPECT_EQ(kvtest_stopInsideLock(nullptr), 0);
  kvtest_letGoOfLock();
}

}  // namespace
