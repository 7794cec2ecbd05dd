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
void* _kvPRIVATE_findWrapper(int kind, const void* raw);
}

namespace {

using kinevo::testing::RunForkedWhileAnotherThreadHolds;

struct LockUse {
  const char* lock;
  void (*use)();  // an entry point that takes the lock
};

const LockUse kLockUses[] = {
    {"wrappers",
     [] {
       int raw = 0;
       _kvPRIVATE_registerWrapper(0, &raw, &raw);
       _kvPRIVATE_findWrapper(0, &raw);
     }},
    {"log_config",
     [] {
       kvLogConfig config;
       kvu_getLogConfig(&config);
     }},
    {"last_error",
     [] {
       kvu_setErrorMode(kvERRMODE_RETURN);
       kvLogConfig quiet = {0, 0, 0};
       kvu_setLogConfig(&quiet);
       kvu_error("in the child");
     }},
    {"resource_providers", [] { kvtest_clearProviders(); }},
    {"batch_log", [] { kvtest_batchLogSize(); }},
    {"camera_moves", [] { kvtest_moveCameraCount(); }},
    {"ray_script", [] { kvtest_rayClearScript(); }},
    {"test_knobs", [] { kvtest_reset(); }},
};

TEST(ForkWhileLocked, TheChildTakesTheLockThatAnotherThreadHeld) {
  for (const LockUse& row : kLockUses) {
    SCOPED_TRACE(row.lock);
    const int child = RunForkedWhileAnotherThreadHolds(
        [&] { EXPECT_EQ(kvtest_holdLock(row.lock), 1); }, [&] { kvtest_letGoOfLock(row.lock); },
        [&] {
          alarm(10);  // a child waiting for the lock ends with SIGALRM
          row.use();
          return 0;
        });
    EXPECT_EQ(child, 0) << "128 + 14: the child waited for the lock";
  }
}

TEST(ForkWhileLocked, UnknownLockNames) {
  EXPECT_EQ(kvtest_holdLock("no such lock"), 0);
  EXPECT_EQ(kvtest_holdLock(nullptr), 0);
  kvtest_letGoOfLock("no such lock");
}

}  // namespace
