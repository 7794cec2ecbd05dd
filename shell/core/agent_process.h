#pragma once
// Starting and ending the agent process (POSIX). The agent stays in the shell's process group (it
// is neither detached nor given a group of its own), with standard input and error on /dev/null,
// standard output on a pipe and no other descriptor.

#include <string>
#include <variant>
#include <vector>

#include "shell/core/agent_child.h"

namespace orvane_desktop {

struct StartedAgent {
  AgentChild child;
  int stdout_fd = -1;  // read end of the agent's standard output; the caller owns it
};

// Starts the already resolved program file. argv[0] is `program_name` as the user gave it.
// On failure the text is the system's message followed by " (os error N)".
std::variant<StartedAgent, std::string> spawn_agent(const std::string& program_path,
                                                    const std::string& program_name,
                                                    const std::vector<std::string>& args);

// Ends the agent process itself, at once (SIGKILL), without waiting for it; the processes it
// started are not touched. A process that has already ended is no error. The ended process is
// reaped on a thread of its own, so that the caller never waits.
void terminate_agent(AgentChild child);

}  // namespace orvane_desktop
