/*
 * Records each engine under the fork generation current when it was noted, so comparing that
 * number with the present one tells an engine of this process from one copied in by fork(). One
 * mutex guards the table for notes, queries and erasures, and the fork handlers take the same
 * mutex.
 */
#include "studio/render/engine_process.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/process/fork_generation.h"
#include "platform/process/never_destroyed.h"
#include "studio/render/renderer_lock_knob.h"

namespace kinevo {

namespace {

// Engines by the fork generation they were made in.
struct EngineProcesses {
  std::mutex mutex;
  std::unordered_map<const filament::Engine*, int64_t> made;
};

// Made as the library loads; never destroyed: used at exit.
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<EngineProcesses> engine_processes;

EngineProcesses& Processes() {
  return *engine_processes;
}

void LockEngineTable() {
  engine_processes->mutex.lock();
}

void UnlockEngineTable() {
  engine_processes->mutex.unlock();
}

}  // namespace

void NoteEngineMade(const filament::Engine* engine) {
  if (!engine) return;
  const int64_t generation = ForkGeneration();
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  // Assignment overwrites an entry left at the same address; keeping its old generation would make
  // the new engine look inherited.
  processes.made[engine] = generation;
}

void ForgetEngineMade(const filament::Engine* engine) {
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  PassLockKnob(RendererLock::ENGINE_TABLE);
  processes.made.erase(engine);
}

ForkHandlers EngineTableForkHandlers() {
  return {&LockEngineTable, &UnlockEngineTable, &UnlockEngineTable};
}

bool EngineInherited(const filament::Engine* engine) {
  if (!engine) return false;
  const int64_t generation = ForkGeneration();
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  const auto found = processes.made.find(engine);
  // With a stored generation of 0 and a current one of 1 this is true; an engine noted at 1 gives
  // false.
  return found != processes.made.end() && found->second != generation;
}

int EnginesAliveHere() {
  const int64_t generation = ForkGeneration();
  EngineProcesses& processes = Processes();
  std::lock_guard<std::mutex> lock(processes.mutex);
  int alive = 0;
  // The table's size would count too many in a child: entries copied from the parent stay, since
  // EngineShutdown returns early for inherited engines.
  for (const auto& [engine, made_in] : processes.made) alive += made_in == generation ? 1 : 0;
  return alive;
}

}  // namespace kinevo
