// Scripted ray results (test knob).
#include <kinevo/kvtest.h>

#include <deque>
#include <mutex>

#include "platform/kinevo/src/engine_lock_knob.h"
#include "platform/kinevo/src/fork_handlers.h"
#include "platform/kinevo/src/ray_script.h"
#include "platform/process/held_across_fork.h"

namespace {

struct Scripted {
  double dist;
  int geomid;
  double normal[3];
};

std::mutex g_mutex;
// First in, first out, and touched only under g_mutex: kvtest_rayScript appends, popScripted takes
// from the front.
std::deque<Scripted> g_queue;

// Function form of the mutex, because MutexHeldAcrossFork takes a function's address as its
// template argument.
std::mutex& ScriptMutex() {
  return g_mutex;
}

}  // namespace

namespace kinevo::internal {

ForkHandlers RayScriptForkHandlers() {
  return MutexHeldAcrossFork<&ScriptMutex>();
}

}  // namespace kinevo::internal

namespace kinevo::ray {

bool popScripted(double* dist, int* geomid, double normal[3]) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_queue.empty()) return false;
  const Scripted& s = g_queue.front();
  *dist = s.dist;
  *geomid = s.geomid;
  // s refers into the queue, so its values are copied out before pop_front destroys the element.
  for (int i = 0; i < 3; i++) normal[i] = s.normal[i];
  g_queue.pop_front();
  return true;
}

}  // namespace kinevo::ray

extern "C" {

void kvtest_rayScript(double dist, int geomid, double nx, double ny, double nz) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue.push_back({dist, geomid, {nx, ny, nz}});
}

// Drops whatever was queued but not consumed, so the next kv_ray casts against the model again.
void kvtest_rayClearScript(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  kinevo::internal::PassLockKnob(kinevo::internal::EngineLock::RAY_SCRIPT);
  g_queue.clear();
}

}  // extern "C"
