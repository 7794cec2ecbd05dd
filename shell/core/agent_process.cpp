#include "shell/core/agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace orvane_desktop {

AgentChild& AgentChild::operator=(AgentChild&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

AgentChild::~AgentChild() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

namespace {

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// A descriptor at 3 or above, so that the child's dup2 onto 0..2 never clobbers it.
int move_above_std(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::variant<StartedAgent, std::string> spawn_agent(const std::string& program_path,
                                                    const std::string& program_name,
                                                    const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error_text(errno);
  int read_fd = move_above_std(fds[0]);
  int write_fd = move_above_std(fds[1]);
  if (read_fd < 0 || write_fd < 0) {
    const int err = errno;
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
    return os_error_text(err);
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, write_fd, 1);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // No descriptor of the shell's reaches the agent (the pipe ends are close-on-exec already).
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigset_t default_signals;
  sigfillset(&default_signals);
  posix_spawnattr_setsigmask(&setup.attr, &empty_mask);
  posix_spawnattr_setsigdefault(&setup.attr, &default_signals);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program_path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  ::close(write_fd);
  if (rc != 0) {
    ::close(read_fd);
    return os_error_text(rc);
  }
  // The pid cannot be reused before we reap it, so opening the pidfd now is race-free.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return StartedAgent{AgentChild(pid, pidfd), read_fd};
}

void terminate_agent(AgentChild child) {
  const pid_t pid = child.pid();
  if (pid <= 0) return;
  // The pid stays ours until it is reaped below, so neither signal can reach another process;
  // the pidfd says so on its own.
  if (child.pidfd() < 0 ||
      ::syscall(SYS_pidfd_send_signal, child.pidfd(), SIGKILL, nullptr, 0) != 0)
    ::kill(pid, SIGKILL);
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the ended process stays a zombie until the shell ends. Nothing waits for it.
  }
}

}  // namespace orvane_desktop
