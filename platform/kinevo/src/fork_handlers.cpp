// The engine library's fork handlers, registered once as the library loads, before any of its
// threads runs: pthread_atfork waits for a fork of another thread under way, so a handler
// registered later, by a first use, could leave a child waiting for that use's initialisation.
//
// A fork runs the prepare handlers in the reverse order of the list, the parent's and the
// child's in its order.
#include "platform/kinevo/src/fork_handlers.h"

#include <kinevo/kvtest.h>

#include <cstring>

namespace kinevo::internal {
namespace {

void RegisterEngineForkHandlers() {
  // The resource providers' lock is taken last before a fork and given back first after it.
  RegisterForkHandlers(ResourceProvidersForkHandlers());
  // The fork generation of the batches' persistent workers: a child starts them anew.
  RegisterForkHandlers({nullptr, nullptr, &CountForkInChild});
  RegisterForkHandlers(WorkWithoutGilForkHandlers());
  // Locks that no other lock nests in, and that nest in no other: their order does not matter.
  RegisterForkHandlers(WrapperRegistryForkHandlers());
  RegisterForkHandlers(LogConfigForkHandlers());
  RegisterForkHandlers(LastErrorForkHandlers());
  RegisterForkHandlers(BatchCallLogForkHandlers());
  RegisterForkHandlers(AbandonedThreadsForkHandlers());
  RegisterForkHandlers(CameraMoveLogForkHandlers());
  RegisterForkHandlers(RayScriptForkHandlers());
  RegisterForkHandlers(TestKnobsForkHandlers());
}

[[maybe_unused]] const bool fork_handlers_registered = (RegisterEngineForkHandlers(), true);

}  // namespace

}  // namespace kinevo::internal

namespace {

// The locks held across fork(), by the names the tests give them.
struct NamedLock {
  const char* name;
  kinevo::ForkHandlers (*handlers)();
};
constexpr NamedLock kNamedLocks[] = {
    {"resource_providers", &kinevo::internal::ResourceProvidersForkHandlers},
    {"wrappers", &kinevo::internal::WrapperRegistryForkHandlers},
    {"log_config", &kinevo::internal::LogConfigForkHandlers},
    {"last_error", &kinevo::internal::LastErrorForkHandlers},
    {"batch_log", &kinevo::internal::BatchCallLogForkHandlers},
    {"abandoned_threads", &kinevo::internal::AbandonedThreadsForkHandlers},
    {"camera_moves", &kinevo::internal::CameraMoveLogForkHandlers},
    {"ray_script", &kinevo::internal::RayScriptForkHandlers},
    {"test_knobs", &kinevo::internal::TestKnobsForkHandlers},
};

const NamedLock* FindLock(const char* name) {
  if (!name) return nullptr;
  for (const NamedLock& lock : kNamedLocks) {
    if (std::strcmp(lock.name, name) == 0) return &lock;
  }
  return nullptr;
}

}  // namespace

extern "C" {

KV_API int kvtest_holdLock(const char* name) {
  const NamedLock* lock = FindLock(name);
  if (!lock) return 0;
  lock->handlers().prepare();
  return 1;
}

KV_API void kvtest_letGoOfLock(const char* name) {
  if (const NamedLock* lock = FindLock(name)) lock->handlers().in_parent();
}

}  // extern "C"
