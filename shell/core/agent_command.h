#pragma once
// Chooses the agent's command line: ORVANE_LOCAL_CMD split on white space, or the agent program
// that ships in the resource folder. The three arguments "serve", "--port", "0" always come last.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_desktop {

struct AgentCommand {
  std::string program;            // as given; may be empty (the start then fails)
  std::vector<std::string> args;  // leading arguments, then "serve", "--port", "0"
};

// Splits valid UTF-8 text into maximal runs of non-White_Space characters. Nothing is special:
// quotes, backslashes and dollar signs stay inside their words.
std::vector<std::string> split_command_words(std::string_view text);

// env_value is the raw value of ORVANE_LOCAL_CMD, or nullopt when it is unset. A value that is not
// valid UTF-8 counts as unset. An empty or blank value gives the empty program (no fallback).
AgentCommand choose_agent_command(const std::optional<std::string>& env_value,
                                  const std::string& resource_dir);

// Where the program file is. A name with a slash is used as it stands; a bare name is looked for
// in the shell's own folder, then in the absolute folders of PATH, never in the current folder.
struct ResolvedProgram {
  std::string path;   // empty on failure
  std::string error;  // "program path has no file name" or "program not found"
};
ResolvedProgram resolve_agent_program(const std::string& program, const std::string& exe_dir,
                                      const std::optional<std::string>& path_env);

}  // namespace orvane_desktop
