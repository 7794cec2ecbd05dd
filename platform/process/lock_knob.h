// A test knob inside the critical sections of a library's process-wide locks: armed for one lock,
// it stops the next thread that passes it inside that lock's critical section, holding the lock,
// until the test lets it go. A test can then fork while the lock is held where an entry point of
// the library holds it, and find a fork handler that locks another mutex than the entry point's.
// Lock-free (a stopped thread polls), so a fork may copy it in any state: the stopped thread
// consumed the arming, and in the child no knob stops a thread. Off, passing costs one relaxed
// atomic load.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace kinevo {

class LockKnob {
 public:
  // Inside the critical section of `lock` (greater than 0; the library numbers its locks).
  void Pass(int lock) {
    if (armed_.load(std::memory_order_relaxed) != 0) [[unlikely]] {
      Stop(lock);
    }
  }

  // The next thread to pass the knob of `lock` stops there.
  void Arm(int lock) {
    let_go_at_arming_.store(let_go_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    stops_at_arming_.store(stops_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    armed_.store(lock, std::memory_order_release);
  }

  // True once a thread has stopped at the knob since it was armed, false after `timeout`.
  bool WaitStopped(std::chrono::duration<double> timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (stops_.load(std::memory_order_acquire) ==
           stops_at_arming_.load(std::memory_order_relaxed)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(kPoll);
    }
    return true;
  }

  // The stopped thread goes on; an arming that no thread has met yet is dropped.
  void LetGo() {
    armed_.store(0, std::memory_order_relaxed);
    let_go_.fetch_add(1, std::memory_order_release);
  }

 private:
  static constexpr std::chrono::milliseconds kPoll{1};

  void Stop(int lock) {
    int armed = lock;
    if (!armed_.compare_exchange_strong(armed, 0, std::memory_order_acquire)) return;
    const uint32_t let_go_at_arming = let_go_at_arming_.load(std::memory_order_relaxed);
    stops_.fetch_add(1, std::memory_order_release);
    while (let_go_.load(std::memory_order_acquire) == let_go_at_arming) {
      std::this_thread::sleep_for(kPoll);
    }
  }

  std::atomic<int> armed_{0};  // the lock whose knob stops the next thread; 0: none
  std::atomic<uint32_t> stops_{0};
  std::atomic<uint32_t> let_go_{0};
  // stops_ and let_go_ when the knob was last armed.
  std::atomic<uint32_t> stops_at_arming_{0};
  std::atomic<uint32_t> let_go_at_arming_{0};
};

}  // namespace kinevo
