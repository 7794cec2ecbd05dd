#include "shell/gtk/agent_launcher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "shell/core/agent_command.h"
#include "shell/core/agent_output.h"
#include "shell/core/agent_process.h"
#include "shell/core/script_text.h"
#include "shell/gtk/test_probe.h"

namespace orvane_desktop {

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Sends window "main" to the URL of each ready line, in order, until a line that is not UTF-8
// ends the reading. The pipe is drained to its end all the same, so that the agent never writes
// into a closed pipe.
void read_agent_output(ShellApp* app, int fd) {
  AgentOutputScanner scanner;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (AbsoluteUrl& url : scanner.feed(std::string_view(buffer, static_cast<size_t>(n))))
      app->navigate_main_to_agent(std::move(url));
  }
  for (AbsoluteUrl& url : scanner.finish()) app->navigate_main_to_agent(std::move(url));
  ::close(fd);
}

[[noreturn]] void fatal_after_agent(ShellApp& app, const std::string& message) {
  stop_agent(app);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// True when the agent runs; otherwise its start error has been sent to the splash page.
bool start_agent_on_main(ShellApp& app) {
  if (app.resource_dir().empty()) {
    std::string error;
    std::string dir = program_dir(&error);
    if (dir.empty()) fatal_after_agent(app, "resource dir: " + error);
    app.set_resource_dir(std::move(dir));
  }
  const AgentCommand cmd = choose_agent_command(env_value("ORVANE_LOCAL_CMD"), app.resource_dir());
  const ResolvedProgram program =
      resolve_agent_program(cmd.program, app.resource_dir(), env_value("PATH"));
  std::string error = program.error;
  if (error.empty()) {
    auto started = spawn_agent(program.path, cmd.program, cmd.args);
    if (auto* agent = std::get_if<StartedAgent>(&started)) {
      ORVANE_PROBE(probe_emit({{"event", "agent-started"}, {"pid", agent->child.pid()}}));
      const int fd = agent->stdout_fd;
      app.agent().put(std::move(agent->child));
      try {
        std::thread(read_agent_output, &app, fd).detach();
      } catch (const std::system_error&) {
        ::close(fd);
        fatal_after_agent(app, "failed to spawn thread");
      }
      return true;
    }
    error = std::get<std::string>(started);
  }
  ORVANE_PROBE(probe_emit({{"event", "agent-start-failed"}, {"error", error}}));
  app.eval_in_splash_page(agent_start_error_script(error));
  return false;
}

}  // namespace

std::string program_dir(std::string* error) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) {
    if (error) *error = std::strerror(n < 0 ? errno : ENAMETOOLONG);
    return {};
  }
  buf.resize(static_cast<size_t>(n));
  const size_t slash = buf.rfind('/');
  if (slash == std::string::npos) {
    if (error) *error = "no folder in the program path";
    return {};
  }
  return buf.substr(0, slash == 0 ? 1 : slash);
}

void start_agent(ShellApp& app) {
  app.run_on_main([&app] { start_agent_on_main(app); });
}

void restart_agent(ShellApp& app, std::string page_script) {
  app.run_on_main([&app, script = std::move(page_script)]() mutable {
    // Noted before the start, so that no ready line can come before it.
    app.eval_in_next_agent_page(std::move(script));
    if (!start_agent_on_main(app)) app.drop_next_agent_page_scripts();
  });
}

void stop_agent(ShellApp& app) {
  std::optional<AgentChild> child = app.agent().take();
  if (!child) return;
  ORVANE_PROBE(probe_emit({{"event", "agent-stopped"}, {"pid", child->pid()}}));
  terminate_agent(std::move(*child));
}

}  // namespace orvane_desktop
