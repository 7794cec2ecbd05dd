#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "shell/core/agent_process.h"

namespace orvane_desktop {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// Running, not merely an unreaped zombie (an orphan is reaped by init on its own time).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

TEST(AgentProcess, StandardStreamsAndNoInheritedDescriptors) {
  // A descriptor of ours without close-on-exec must not reach the agent.
  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);
  auto started = spawn_agent("/bin/sh", "agent",
                             {"-c",
                              "echo \"arg=$0\"; read x; echo \"read=$?\"; ls /proc/self/fd; "
                              "echo err >&2; echo pgid=$(cut -d' ' -f5 /proc/$$/stat)",
                              "serve"});
  ::close(leak[0]);
  ::close(leak[1]);
  ASSERT_TRUE(std::holds_alternative<StartedAgent>(started)) << std::get<std::string>(started);
  auto& agent = std::get<StartedAgent>(started);
  const std::string out = read_all(agent.stdout_fd);
  EXPECT_NE(out.find("arg=serve\n"), std::string::npos) << out;
  EXPECT_NE(out.find("read=1\n"), std::string::npos) << out;  // stdin is /dev/null: EOF at once
  EXPECT_EQ(out.find("err"), std::string::npos) << out;       // stderr is discarded
  // Only 0, 1, 2 and the descriptor ls itself opens.
  const size_t ls_start = out.find("read=1\n") + 7;
  const std::string fds = out.substr(ls_start, out.find("pgid=") - ls_start);
  EXPECT_EQ(fds, "0\n1\n2\n3\n") << out;
  // Neither detached nor in a group of its own: the shell's own process group.
  EXPECT_NE(out.find("pgid=" + std::to_string(::getpgrp()) + "\n"), std::string::npos) << out;
  terminate_agent(std::move(agent.child));
}

// Polls for the end of a process that has been sent SIGKILL (reaped on another thread).
bool ends(pid_t pid) {
  for (int i = 0; i < 1000 && alive(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !alive(pid);
}

TEST(AgentProcess, TerminateEndsTheAgentAloneAndLeavesWhatItStarted) {
  auto started = spawn_agent("/bin/sh", "agent", {"-c", "sleep 60 >/dev/null & echo $!; wait"});
  ASSERT_TRUE(std::holds_alternative<StartedAgent>(started));
  auto& agent = std::get<StartedAgent>(started);
  std::string line;
  char c;
  while (::read(agent.stdout_fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  const pid_t grandchild = std::stoi(line);
  const pid_t pid = agent.child.pid();
  ASSERT_TRUE(alive(grandchild));
  terminate_agent(std::move(agent.child));
  EXPECT_TRUE(ends(pid));                    // ended and reaped, not left a zombie
  EXPECT_EQ(read_all(agent.stdout_fd), "");  // the pipe ends with the agent
  EXPECT_TRUE(alive(grandchild));            // not touched
  ::kill(grandchild, SIGKILL);
}

TEST(AgentProcess, AgentThatEndedByItselfStopsWithoutError) {
  auto started = spawn_agent("/bin/true", "true", {});
  ASSERT_TRUE(std::holds_alternative<StartedAgent>(started));
  auto& agent = std::get<StartedAgent>(started);
  EXPECT_EQ(read_all(agent.stdout_fd), "");
  const pid_t pid = agent.child.pid();
  terminate_agent(std::move(agent.child));
  EXPECT_TRUE(ends(pid));
}

TEST(AgentProcess, StartErrorsCarryTheSystemMessage) {
  auto missing = spawn_agent("/no/such/orvane-local", "/no/such/orvane-local", {"serve"});
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "No such file or directory (os error 2)");
  auto not_exec = spawn_agent("/tmp", "/tmp", {});
  ASSERT_TRUE(std::holds_alternative<std::string>(not_exec));
  EXPECT_EQ(std::get<std::string>(not_exec), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orvane_desktop
