#pragma once
// Starting and ending the agent process (POSIX). The agent runs in a process group of its own,
// with standard input and error on /dev/null, standard output on a pipe and no other descriptor.

#include <chrono>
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

// Kills the agent's whole process group and waits for the agent at most `wait`, reaping it when
// it ends in time. A process that has already ended is no error.
void terminate_agent(AgentChild child, std::chrono::milliseconds wait);

}  // namespace orvane_desktop
