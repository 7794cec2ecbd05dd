// The process's count of work without Python's interpreter lock, across fork().
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process/exit_wait.h"
#include "tests/forked_child.h"

namespace {

using kinevo::testing::RunInForkedChild;

TEST(WorkWithoutGil, AChildCountsTheForkingThreadsOwnOpenWorkOnly) {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, release = false;
  // Another thread's work: that thread is not in the child.
  std::thread other([&] {
    kinevo::BeginWorkWithoutGil();
    std::unique_lock<std::mutex> lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    kinevo::EndWorkWithoutGil();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  // The forking thread's own work, two deep, as a callback inside a call that calls again.
  kinevo::BeginWorkWithoutGil();
  kinevo::BeginWorkWithoutGil();
  const int child = RunInForkedChild([] {
    if (kinevo::OpenWorkWithoutGil() != 2) return 10 + kinevo::OpenWorkWithoutGil();
    kinevo::EndWorkWithoutGil();
    kinevo::EndWorkWithoutGil();
    if (kinevo::OpenWorkWithoutGil() != 0) return 20 + kinevo::OpenWorkWithoutGil();
    kinevo::BeginWorkWithoutGil();  // the child's own new work counts
    return kinevo::OpenWorkWithoutGil() == 1 ? 0 : 30 + kinevo::OpenWorkWithoutGil();
  });
  kinevo::EndWorkWithoutGil();
  kinevo::EndWorkWithoutGil();
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  other.join();
  EXPECT_EQ(child, 0);
  EXPECT_EQ(kinevo::OpenWorkWithoutGil(), 0);
}

}  // namespace
