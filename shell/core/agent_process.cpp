#include "shell/core/agent_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    posix_spawnattr_setpgroup(&setup.attr, 0);  // own group, so that stopping reaches its children
    posix_spawnattr_setflags(&setup.attr,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_name.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program_path.c_str(), &setup.actions, &setup.attr,
                                 argv.data(), environ);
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

void terminate_agent(AgentChild child, std::chrono::milliseconds wait) {
    const pid_t pid = child.pid();
    if (pid <= 0) return;
    // The agent is the leader of its group and stays unreaped until here, so -pid is still ours.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (child.pidfd() >= 0) {
        pollfd pfd{child.pidfd(), POLLIN, 0};
        int rc;
        do {
            rc = ::poll(&pfd, 1, static_cast<int>(wait.count()));
        } while (rc < 0 && errno == EINTR && std::chrono::steady_clock::now() < deadline);
    }
    while (true) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace orvane_desktop
