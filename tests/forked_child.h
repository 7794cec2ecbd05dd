// Runs a test's code in a child made by fork(), where the threads of the parent do not exist, and
// waits for it within bounds of the child's own use of time, so that a child that would wait
// forever fails the test instead of blocking it, and a child that a busy machine merely slows
// never does (tests/child_bounds.py bounds the Python tests' children the same way).
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/thread_waits.h"

namespace kinevo::testing {

// RunInForkedChild's results for a child that counted as hung (it was killed then), and for a
// child that could not be made or waited for.
inline constexpr int kForkedChildHung = -1;
inline constexpr int kForkedChildLost = -2;
// RunForkedWhileAnotherThreadIsInside's result when no thread stopped inside the lock.
inline constexpr int kNoThreadStoppedInside = -3;

namespace forked_child_detail {

// Time every thread of a child (with what it forked) may spend asleep in all, and processor time
// any one of its processes may use: far more than a test's child waits or computes on purpose.
inline constexpr double kAsleepSeconds = 60;
inline constexpr double kCpuSeconds = 900;

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// `pid` and every process it forked that is still its descendant.
inline std::vector<pid_t> Tree(pid_t pid) {
  std::vector<pid_t> found;
  std::vector<pid_t> todo{pid};
  while (!todo.empty()) {
    const pid_t process = todo.back();
    todo.pop_back();
    found.push_back(process);
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    for (const std::string& thread : Entries(tasks)) {
      std::istringstream children(ReadFile(tasks + "/" + thread + "/children"));
      for (pid_t child; children >> child;) todo.push_back(child);
    }
  }
  return found;
}

// The fields of a /proc stat line after the command's closing parenthesis.
inline std::vector<std::string> StatFields(const std::string& path) {
  const std::string stat = ReadFile(path);
  const size_t end = stat.rfind(')');
  std::vector<std::string> fields;
  if (end == std::string::npos) return fields;
  std::istringstream rest(stat.substr(end + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// The states of a thread that waits: asleep (S, D), a zombie or dead.
inline constexpr std::string_view kAsleepStates = "SDZXI";

// Whether a thread of the process whose /proc folder is `root` is running, runnable (R) or stopped
// from outside.
inline bool HasThreadAwake(const std::string& root) {
  for (const std::string& thread : Entries(root + "/task")) {
    const std::vector<std::string> state = StatFields(root + "/task/" + thread + "/stat");
    if (!state.empty() && kAsleepStates.find(state[0][0]) == std::string_view::npos) return true;
  }
  return false;
}

// The pid of the X server of `display` (":N", ":N.S", "unix:N") on this machine, or 0: the
// credentials of the peer of a connection to its socket, which the server need not answer (a
// server started with -displayfd keeps no lock file).
inline pid_t DisplayServer(const char* display) {
  if (display == nullptr) return 0;
  const std::string text(display);
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return 0;
  const std::string host = text.substr(0, colon);
  const std::string number = text.substr(colon + 1, text.find('.', colon) - colon - 1);
  if ((!host.empty() && host != "unix") || number.empty() || number.size() > 8 ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (const bool abstract : {true, false}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a NUL byte and is as long as the length given says.
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    // Not blocking: a server whose queue is full is not waited for.
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0) return 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool found =
        connect(connection, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    close(connection);
    if (found) return peer.pid;
  }
  return 0;
}

// Whether process `pid`, or one it started (an X server's keymap compiler, for one), has a thread
// awake.
inline bool TreeHasThreadAwake(pid_t pid) {
  for (const pid_t process : Tree(pid)) {
    if (HasThreadAwake("/proc/" + std::to_string(process))) return true;
  }
  return false;
}

// The bound of one child (RunInForkedChild). The display server the child draws on is not in its
// tree, but a child waiting for it waits on the machine, not on itself: while the server (or a
// program it started) has a thread awake, the child does not count as asleep.
class Watch {
 public:
  explicit Watch(pid_t pid, double asleep_seconds = kAsleepSeconds,
                 const char* display = getenv("DISPLAY"), double cpu_seconds = kCpuSeconds)
      : pid_(pid),
        asleep_seconds_(asleep_seconds),
        cpu_seconds_(cpu_seconds),
        display_server_(DisplayServer(display)),
        last_(std::chrono::steady_clock::now()) {}

  bool Hung() {
    const auto now = std::chrono::steady_clock::now();
    const double since = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    bool all_asleep = true;
    std::map<pid_t, double> used_now;
    std::map<std::string, double> runnable;
    for (const pid_t process : Tree(pid_)) {
      const std::string root = "/proc/" + std::to_string(process);
      const std::vector<std::string> fields = StatFields(root + "/stat");
      if (fields.size() < 13) continue;                                    // gone meanwhile
      const double ticks = std::stod(fields[11]) + std::stod(fields[12]);  // utime + stime
      used_now[process] = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
      for (const std::string& thread : Entries(root + "/task")) {
        const std::vector<std::string> state = StatFields(root + "/task/" + thread + "/stat");
        if (state.empty()) continue;  // gone meanwhile
        if (kAsleepStates.find(state[0][0]) == std::string_view::npos) all_asleep = false;
        if (state[0] != "R") continue;
        std::istringstream times(ReadFile(root + "/task/" + thread + "/schedstat"));
        double ran_ns = 0;
        if (times >> ran_ns) runnable[root + "/" + thread] = ran_ns / 1e9;
      }
    }
    // A thread runnable at both ends of the poll that ran for less than this share of it was kept
    // waiting for a processor: the processor time the child used meanwhile is not its own (its
    // other threads may spin until that one goes on).
    constexpr double kStarvedRunShare = 0.05;
    bool starved = false;
    for (const auto& [thread, ran] : runnable) {
      const auto before = runnable_.find(thread);
      if (before != runnable_.end() && ran - before->second < kStarvedRunShare * since) {
        starved = true;
      }
    }
    runnable_ = std::move(runnable);
    double most_cpu = 0;
    for (const auto& [process, cpu] : used_now) {
      if (!starved) used_[process] += cpu - used_last_[process];
      used_last_[process] = cpu;
      most_cpu = std::max(most_cpu, used_[process]);
    }
    if (all_asleep && display_server_ != 0 && TreeHasThreadAwake(display_server_)) {
      all_asleep = false;
    }
    if (all_asleep) asleep_ += since;
    return most_cpu > cpu_seconds_ || asleep_ > asleep_seconds_;
  }

 private:
  pid_t pid_;
  double asleep_seconds_;
  double cpu_seconds_;
  pid_t display_server_;
  std::chrono::steady_clock::time_point last_;
  double asleep_ = 0;
  std::map<pid_t, double> used_;            // processor time of each process that counts
  std::map<pid_t, double> used_last_;       // and all of it, at the last poll
  std::map<std::string, double> runnable_;  // runnable threads at the last poll: the time each ran
};

inline void KillTree(pid_t pid) {
  for (const pid_t process : Tree(pid)) kill(process, SIGKILL);
}

}  // namespace forked_child_detail

// Runs body() in a forked child, which ends with _exit(body's result): nothing of the test program
// runs there afterwards. Returns that result, 128 + the signal when a signal ended the child,
// kForkedChildHung or kForkedChildLost. The child never outlives the test process.
inline int RunInForkedChild(const std::function<int()>& body) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return kForkedChildLost;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    int result = 126;
    try {
      result = body();
    } catch (...) {
    }
    _exit(result);
  }
  forked_child_detail::Watch watch(pid);
  int status = 0;
  for (int poll = 1;; ++poll) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return kForkedChildLost;
    if (poll % 10 == 0 && watch.Hung()) {
      forked_child_detail::KillTree(pid);
      waitpid(pid, &status, 0);
      return kForkedChildHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Forks while another thread holds a lock, and runs body() in the child (as RunInForkedChild).
// hold() takes the lock on that thread and let_go() gives it back there; the thread lets go once
// the fork has begun (or at once if none begins), a little later, so that a fork whose own
// handlers wait for the lock goes on and one that does not is made while the lock is held.
inline int RunForkedWhileAnotherThreadHolds(const std::function<void()>& hold,
                                            const std::function<void()>& let_go,
                                            const std::function<int()>& body) {
  struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool forking = false;
  };
  // Told by this helper's own prepare handler, registered once: a fork's prepare handlers run in
  // the reverse order of their registration, so it runs before those of the libraries.
  static std::atomic<Watch*> watched{nullptr};
  static const bool registered = [] {
    pthread_atfork(
        [] {
          if (Watch* watch = watched.load()) {
            std::lock_guard<std::mutex> lock(watch->mutex);
            watch->forking = true;
            watch->changed.notify_all();
          }
        },
        nullptr, nullptr);
    return true;
  }();
  (void)registered;
  Watch watch;
  std::thread holder([&] {
    hold();
    std::unique_lock<std::mutex> lock(watch.mutex);
    watch.held = true;
    watch.changed.notify_all();
    // Told on every path: by the prepare handler (which runs before the fork is tried, so also
    // before one that fails), else once RunInForkedChild has returned.
    watch.changed.wait(lock, [&] { return watch.forking; });
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    let_go();
  });
  {
    std::unique_lock<std::mutex> lock(watch.mutex);
    watch.changed.wait(lock, [&] { return watch.held; });
  }
  watched.store(&watch);
  const int result = RunInForkedChild(body);
  watched.store(nullptr);
  {
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.forking = true;
    watch.changed.notify_all();
  }
  holder.join();
  return result;
}

// Forks while another thread is inside enter(), stopped by a test knob in the critical section of
// a lock that enter() takes, and runs body() in the child (as RunInForkedChild). stop() arms the
// knob, stopped() waits kPollSeconds at most for a thread to stop at it (true once one has) and
// let_go() lets that thread go on, once the fork has begun. A fork whose own handlers take the lock
// that enter() holds waits for it; one whose handlers take another lock leaves the child's copy of
// that lock held. kNoThreadStoppedInside when the knob stopped no thread: enter() returned.
inline int RunForkedWhileAnotherThreadIsInside(const std::function<void()>& stop,
                                               const std::function<void()>& enter,
                                               const std::function<bool()>& stopped,
                                               const std::function<void()>& let_go,
                                               const std::function<int()>& body) {
  std::thread inside;
  std::atomic<bool> returned{false};
  bool stopped_inside = false;
  const int result = RunForkedWhileAnotherThreadHolds(
      [&] {
        stop();
        inside = std::thread([&] {
          enter();
          returned = true;
        });
        stopped_inside = WaitUntilReached(stopped, [&] { return returned.load(); });
      },
      [&] {
        let_go();
        inside.join();
      },
      body);
  return stopped_inside ? result : kNoThreadStoppedInside;
}

}  // namespace kinevo::testing
