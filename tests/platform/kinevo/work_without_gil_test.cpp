// The process's count of work without Python's interpreter lock, across fork().
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <kinevo/kv_exit.h>

#include "tests/forked_child.h"

namespace {

using kinevo::testing::RunInForkedChild;

TEST(WorkWithoutGil, AChildCountsTheForkingThreadsOwnOpenWorkOnly) {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, release = false;
  // Another thread's work: that thread is not in the child.
  std::thread other([&] {
    _kvPRIVATE_beginWorkWithoutGil();
    std::unique_lock<std::mutex> lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    _kvPRIVATE_endWorkWithoutGil();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  // The forking thread's own work, two deep, as a callback inside a call that calls again.
  _kvPRIVATE_beginWorkWithoutGil();
  _kvPRIVATE_beginWorkWithoutGil();
  const int child = RunInForkedChild([] {
    if (_kvPRIVATE_workWithoutGil() != 2) return 10 + _kvPRIVATE_workWithoutGil();
    _kvPRIVATE_endWorkWithoutGil();
    _kvPRIVATE_endWorkWithoutGil();
    if (_kvPRIVATE_workWithoutGil() != 0) return 20 + _kvPRIVATE_workWithoutGil();
    _kvPRIVATE_beginWorkWithoutGil();  // the child's own new work counts
    return _kvPRIVATE_workWithoutGil() == 1 ? 0 : 30 + _kvPRIVATE_workWithoutGil();
  });
  _kvPRIVATE_endWorkWithoutGil();
  _kvPRIVATE_endWorkWithoutGil();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  other.join();
  EXPECT_EQ(child, 0);
  EXPECT_EQ(_kvPRIVATE_workWithoutGil(), 0);
}

}  // namespace
