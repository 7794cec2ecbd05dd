// A stretch or call that another thread holds open while a test forks or looks at the counts.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kinevo::testing {

// Runs `open` on a thread of its own once constructed, and keeps what it returns (a stretch, a
// call) on that thread until released (at the latest when destroyed); `then` runs there after the
// release, while it still holds it.
class HeldOnAnotherThread {
 public:
  template <typename Open>
  explicit HeldOnAnotherThread(Open open, std::function<void()> then = {})
      : thread_([this, open, then] {
          const auto held = open();
          {
            std::unique_lock<std::mutex> lock(mutex_);
            started_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
          }
          if (then) then();
        }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
  }
  ~HeldOnAnotherThread() {
    Release();
    thread_.join();
  }
  HeldOnAnotherThread(const HeldOnAnotherThread&) = delete;
  HeldOnAnotherThread& operator=(const HeldOnAnotherThread&) = delete;

  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace kinevo::testing
