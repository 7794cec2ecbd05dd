#pragma once
// The entry of the desktop shell: builds the application context, hands a second start over to
// the running instance, runs set-up and the event loop, and stops the agent on exit.

#include <optional>
#include <string>

#include "shell/core/result.h"

namespace orvane_desktop {

class ShellApp;

int shell_main(int argc, char** argv);

// The set-up hook: window "main", its placement, the update loop, the agent and the tray.
// Fails with the error text.
Status setup_app(ShellApp& app);

}  // namespace orvane_desktop
