// The interface library's list of fork handlers (platform/process/fork_handlers.h), registered once
// as the program or shared object that links the library loads. It is linked wherever the library
// is (kv_fork_handler_list), also into programs that call none of the parts listed here.
#include "platform/process/fork_handlers.h"
#include "studio/ux/dock_frame.h"
#include "studio/ux/studio_console.h"
#include "studio/ux/studio_fonts.h"
#include "studio/ux/ui_contexts.h"

// Asked for by every target that links the library (kv_fork_handler_list), so that the linker
// takes the library's list of fork handlers in.
extern "C" {
extern const bool kv_fork_handlers_kv_studio_ux;
const bool kv_fork_handlers_kv_studio_ux = true;
}

namespace kinevo::studio {
namespace {

void RegisterInterfaceForkHandlers() {
  // The prepare handlers run in the reverse order of this list: the contexts' records are locked
  // first, then the built-in font and the docks, whose locks are held for short stretches of their
  // own, inside no other. The fork gate's prepare handler runs before them all: a stretch that
  // takes one of these locks has ended before the fork takes it.
  RegisterForkHandlers(DocksForkHandlers());
  RegisterForkHandlers(BuiltInFontForkHandlers());
  RegisterForkHandlers(ContextRecordsForkHandlers());
  // The console's lock is not held across fork() (its log handler may run inside a frame's driver
  // work): the child makes it anew when another thread held it.
  RegisterForkHandlers({nullptr, nullptr, &StudioConsole::ResetInChild});
}

[[gnu::init_priority(kInterfaceForkHandlers)]] const ForkHandlerList interface_fork_handlers(
    &RegisterInterfaceForkHandlers);

}  // namespace
}  // namespace kinevo::studio
