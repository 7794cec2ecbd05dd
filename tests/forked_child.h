// Runs a test's code in a child made by fork(), where the threads of the parent do not exist, and
// waits for it without a limit of its own: every test program runs under
// tests/run_within_bounds.py, which bounds the program with everything it forked by their own use
// of time (tests/child_bounds.py), so that a child that would wait forever fails the test, and a
// child that a busy machine merely slows never does.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/thread_waits.h"

namespace kinevo::testing {

// RunInForkedChild's result for a child that could not be made or waited for.
inline constexpr int kForkedChildLost = -2;
// RunForkedWhileAnotherThreadIsInside's result when no thread stopped inside the lock.
inline constexpr int kNoThreadStoppedInside = -3;

// Runs body() in a forked child, which ends with _exit(body's result): nothing of the test program
// runs there afterwards. Returns that result, 128 + the signal when a signal ended the child, or
// kForkedChildLost. The child never outlives the test process.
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
  int status = 0;
  while (waitpid(pid, &status, 0) != pid) {
    if (errno != EINTR) return kForkedChildLost;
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
