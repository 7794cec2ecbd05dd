// The handlers that one part of a library needs around fork(), for its library's list of fork
// handlers: each library registers its parts' handlers once, as it loads, in one function whose
// order is the order the parts need. A fork runs the prepare handlers in the reverse order of
// their registration, and the parent's and the child's in the order of registration.
#pragma once

#include <pthread.h>

namespace kinevo {

struct ForkHandlers {
  void (*prepare)() = nullptr;    // in the forking thread, before the fork
  void (*in_parent)() = nullptr;  // in the parent, after the fork
  void (*in_child)() = nullptr;   // in the child, on its only thread (the forking one)
};

inline void RegisterForkHandlers(const ForkHandlers& handlers) {
  pthread_atfork(handlers.prepare, handlers.in_parent, handlers.in_child);
}

}  // namespace kinevo
