// The engine library's fork handlers, registered once as the library loads, before any of its
// threads runs: pthread_atfork waits for a fork of another thread under way, so a handler
// registered later, by a first use, could leave a child waiting for that use's initialisation.
//
// A fork runs the prepare handlers in the reverse order of the list, the parent's and the
// child's in its order.
#include "platform/kinevo/src/fork_handlers.h"

namespace kinevo::internal {
namespace {

void RegisterEngineForkHandlers() {
  // The resource providers' lock is taken last before a fork and given back first after it.
  RegisterForkHandlers(ResourceProvidersForkHandlers());
  // The fork generation of the batches' persistent workers: a child starts them anew.
  RegisterForkHandlers({nullptr, nullptr, &CountForkInChild});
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
