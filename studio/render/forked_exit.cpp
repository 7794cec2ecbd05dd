#include "studio/render/forked_exit.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/process/flush_without_waiting.h"
#include "platform/process/fork_generation.h"

namespace kinevo {

namespace {

// The generation that registered the handler; any other is a child made by fork() since.
std::atomic<int64_t> exit_handler_generation{-1};

void EndForkedChildAtExit(int status, void*) {
  if (ForkGeneration() == exit_handler_generation.load(std::memory_order_relaxed)) return;
  FlushStandardStreamsWithoutWaiting();
  _exit(status);
}

}  // namespace

void EndForkedChildrenAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    exit_handler_generation.store(ForkGeneration(), std::memory_order_relaxed);
    on_exit(&EndForkedChildAtExit, nullptr);
  });
}

}  // namespace kinevo
