// A count of stretches under way in the process (calls, work), each begun and ended on one thread,
// that stays true in a child made by fork(): the child has only the forking thread, so its count
// becomes that thread's own. A thread's own count is thread-local storage of this library, made
// at the thread's first use of it, with malloc: the prepare handler has the forking thread make
// it before the fork, so that the child's handler allocates nothing. One count per `Tag`.
#pragma once

#include <atomic>

#include "platform/process/fork_handlers.h"

namespace kinevo {

template <typename Tag>
class StretchCount {
 public:
  // Stretches of one thread may nest; each counts.
  static void Begin() {
    ++own_;
    all_.fetch_add(1);
  }
  static void End() {
    --own_;
    all_.fetch_sub(1);
  }
  static int UnderWay() { return all_.load(); }
  // The calling thread's own stretches under way.
  static int Own() { return own_; }

  // For the library's list of fork handlers.
  static ForkHandlers Handlers() { return {&MakeOwnBeforeFork, nullptr, &KeepOwnInChild}; }

 private:
  static void MakeOwnBeforeFork() { static_cast<void>(*static_cast<volatile int*>(&own_)); }
  static void KeepOwnInChild() { all_.store(own_); }

  static inline std::atomic<int> all_{0};
  static inline thread_local int own_ = 0;
};

}  // namespace kinevo
