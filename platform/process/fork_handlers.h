// The handlers that one part of a library needs around fork(), for its library's list of fork
// handlers: each library registers its parts' handlers once, as it loads, in one function whose
// order is the order the parts need. A fork runs the prepare handlers in the reverse order of
// their registration, and the parent's and the child's in the order of registration.
//
// A list registers before any thread of its library runs: pthread_atfork waits for a fork under
// way, so a handler registered by a first use could leave a child with that use's initialisation
// taken by a thread it does not have. Where several of our static libraries are linked into one
// program or shared object, each registers its list as that object loads, at its place below
// (init_priority: after the objects made at load, kMadeAtLoad, and whatever order the libraries
// were linked in):
//
//   [[gnu::init_priority(kInterfaceForkHandlers)]] const ForkHandlerList list(&RegisterList);
//
// The fork gate (fork_gate.h) registers last, so that its prepare handler runs first: it waits for
// the other threads' stretches, which may take the locks that the other lists' prepare handlers
// hold until the fork. The lists before it hold locks that are never taken while another list's
// lock is held, so their own order does not matter; they follow the layers. A library linked
// whole into a shared object of its own (libkinevo, libkv_process) registers its one list as it
// loads, before the objects that load after it (the modules that link it) register theirs.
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

// The places of the lists (init_priority; smaller registers first).
inline constexpr int kRendererForkHandlers = 201;      // studio/render (kv_render)
inline constexpr int kInterfaceForkHandlers = 202;     // studio/ux (kv_studio_ux)
inline constexpr int kWindowForkHandlers = 203;        // the Studio's window (kv_studio_window)
inline constexpr int kStudioModuleForkHandlers = 204;  // the kinevo._studio module
inline constexpr int kForkGateHandlers = 300;          // platform/process (kv_fork_gate), last

// Registers a library's list as its program or shared object loads.
struct ForkHandlerList {
  explicit ForkHandlerList(void (*register_list)()) { register_list(); }
};

}  // namespace kinevo
