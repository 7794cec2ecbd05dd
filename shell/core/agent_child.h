#pragma once
// The record of a started agent: its process id (also its process group) and a pidfd to wait on.

#include <sys/types.h>

#include <utility>

namespace orvane_desktop {

class AgentChild {
 public:
  AgentChild() = default;
  AgentChild(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  AgentChild(AgentChild&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}
  AgentChild& operator=(AgentChild&& other) noexcept;
  AgentChild(const AgentChild&) = delete;
  AgentChild& operator=(const AgentChild&) = delete;
  // Dropping a record closes its pidfd; it does not end the process.
  ~AgentChild();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_; }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
};

}  // namespace orvane_desktop
