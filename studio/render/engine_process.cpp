#include "studio/render/engine_process.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/process/fork_generation.h"
#include "platform/process/fork_locked_table.h"

namespace kinevo {

namespace {

// Engines by the fork generation they were made in.
struct EngineProcesses {
  std::mutex mutex;
  std::unordered_map<const filament::Engine*, int64_t> made;
};

// Locked across fork(): a thread noting an engine meanwhile cannot leave the child's copy locked.
EngineProcesses& Processes() {
  return ForkLockedTable<EngineProcesses>();
}

}  // namespace

void NoteEngineMade(const filament::Engine* engine) {
  if (!engine) return;
  // Read before the lock: its first call registers a fork handler, which must not wait for a
  // fork() that waits for this lock.
  const int64_t generation = ForkGeneration();
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  processes.made[engine] = generation;
}

void ForgetEngineMade(const filament::Engine* engine) {
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  processes.made.erase(engine);
}

bool EngineInherited(const filament::Engine* engine) {
  if (!engine) return false;
  const int64_t generation = ForkGeneration();
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  const auto found = processes.made.find(engine);
  return found != processes.made.end() && found->second != generation;
}

}  // namespace kinevo
