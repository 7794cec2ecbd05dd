#pragma once
// The agent's life as the shell sees it: start it, follow its ready lines, stop it.

#include <string>

#include "shell/gtk/shell_app.h"

namespace orvane_desktop {

// Starts the agent and its reader thread, or shows the start error in the splash page's status
// element once the page has loaded. Any thread; the work runs on the event loop.
void start_agent(ShellApp& app);

// Starts the agent again (after a failed installer start), and runs `page_script` in the page it
// announces once that page has loaded. When the start fails, the script is dropped and the start
// error is shown as for start_agent. Any thread.
void restart_agent(ShellApp& app, std::string page_script);

// Takes the agent out of `Agent` and ends its process, without waiting for it; what the agent
// started is not touched. Any thread; does nothing when no agent runs.
void stop_agent(ShellApp& app);

// The folder of the running program, or an error text.
std::string program_dir(std::string* error);

}  // namespace orvane_desktop
