// How many fork()s lie between the first process and this one. Objects that own threads or a
// display connection note the generation they were made in: in a process of another generation
// (a child made by fork() afterwards) the threads are not there and the connection is the
// parent's. Counted from the first call on: generations are only ever compared with later ones.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace kinevo {

inline std::atomic<int64_t> forks_since_first_process{0};

inline int64_t ForkGeneration() {
  static const bool counting = pthread_atfork(nullptr, nullptr, [] {
                                 forks_since_first_process.fetch_add(1, std::memory_order_relaxed);
                               }) == 0;
  (void)counting;
  return forks_since_first_process.load(std::memory_order_relaxed);
}

}  // namespace kinevo
