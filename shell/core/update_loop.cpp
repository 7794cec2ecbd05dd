/*
 * Runs checks on the calling thread with an interruptible wait before each one; once stopped, a
 * sleeper stays stopped.
 */
#include "shell/core/update_loop.h"

namespace orvane_desktop::update {

bool InterruptibleSleeper::sleep_for(std::chrono::seconds duration) {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wakeups and sees a stop() made before the wait began, which
    // then returns false at once.
    return !cv_.wait_for(lock, duration, [this] { return stopped_; });
}

void InterruptibleSleeper::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    cv_.notify_all();
}

void run_update_loop(Sleeper& sleeper, const std::function<void()>& check_for_update) {
    if (!sleeper.sleep_for(kFirstCheckDelay)) return;
    do {
        check_for_update();
    } while (sleeper.sleep_for(kCheckPeriod));
}

}  // namespace orvane_desktop::update
