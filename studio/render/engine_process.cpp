#include "studio/render/engine_process.h"

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kinevo {

namespace {

// Engines by the fork generation they were made in. The generation counts the forks between the
// first process and this one; a fork's child handler counts it up.
struct EngineProcesses {
  std::mutex mutex;
  std::unordered_map<const filament::Engine*, uint64_t> made;
  uint64_t generation = 0;
};

EngineProcesses& Processes();

// The table is locked across fork(): a thread noting an engine meanwhile cannot leave the child's
// copy locked for good.
void LockProcessesForFork() {
  Processes().mutex.lock();
}
void UnlockProcessesInParent() {
  Processes().mutex.unlock();
}
void CountForkInChild() {
  EngineProcesses& processes = Processes();
  ++processes.generation;
  processes.mutex.unlock();
}

EngineProcesses& Processes() {
  // Never destroyed: engines may be released while the process exits.
  static EngineProcesses* processes = [] {
    auto* table = new EngineProcesses;
    pthread_atfork(&LockProcessesForFork, &UnlockProcessesInParent, &CountForkInChild);
    return table;
  }();
  return *processes;
}

}  // namespace

void NoteEngineMade(const filament::Engine* engine) {
  if (!engine) return;
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  processes.made[engine] = processes.generation;
}

void ForgetEngineMade(const filament::Engine* engine) {
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  processes.made.erase(engine);
}

bool EngineInherited(const filament::Engine* engine) {
  if (!engine) return false;
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  const auto found = processes.made.find(engine);
  return found != processes.made.end() && found->second != processes.generation;
}

}  // namespace kinevo
