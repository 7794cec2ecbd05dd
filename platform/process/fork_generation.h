// How many fork()s lie between the first process and this one. Objects that own threads or a
// display connection note the generation they were made in: in a process of another generation
// (a child made by fork() afterwards) the threads are not there and the connection is the
// parent's. Each shared library that includes this header has its own count, counted in each child
// by a fork handler registered once as it loads: the engine stand-in's (libkinevo's list, for its
// batch workers) and the one of the module that links the fork gate (its handlers,
// platform/process/fork_gate.cpp: _studio, the only module whose objects compare generations).
// Generations are only ever compared with later ones of the same library.
#pragma once

#include <atomic>
#include <cstdint>

namespace kinevo {

inline constinit std::atomic<int64_t> forks_since_first_process{0};

// The child's fork handler that counts the fork.
inline void CountForkInChild() {
  forks_since_first_process.fetch_add(1, std::memory_order_relaxed);
}

inline int64_t ForkGeneration() {
  return forks_since_first_process.load(std::memory_order_relaxed);
}

}  // namespace kinevo
