#include "platform/process/forked_exit.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/process/flush_without_waiting.h"
#include "platform/process/fork_generation.h"

namespace kinevo {

namespace {

// The generation of the first process of the tree that used the driver; -1 until one did. Set
// before the driver is touched, so a child that inherits anything the driver registered finds it.
std::atomic<int64_t> driver_user_generation{-1};
// The generation whose exit registered the handler last.
std::atomic<int64_t> registered_at_exit_in{-1};

void EndForkedChildAtExit(int status, void*) {
  const int64_t user = driver_user_generation.load(std::memory_order_relaxed);
  if (user < 0 || ForkGeneration() == user) return;
  FlushStandardStreamsWithoutWaiting();
  _exit(status);
}

}  // namespace

void NoteDriverUse() {
  if (driver_user_generation.load(std::memory_order_relaxed) >= 0) return;
  int64_t none = -1;
  driver_user_generation.compare_exchange_strong(none, ForkGeneration());
}

void EndForkedChildrenAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    NoteDriverUse();
    on_exit(&EndForkedChildAtExit, nullptr);
  });
}

void EndThisForkedChildFirstAtExit() {
  const int64_t user = driver_user_generation.load();
  const int64_t here = ForkGeneration();
  if (user < 0 || user == here) return;
  if (registered_at_exit_in.exchange(here) == here) return;
  on_exit(&EndForkedChildAtExit, nullptr);
}

}  // namespace kinevo
