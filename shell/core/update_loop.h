#pragma once
// The background rhythm of update checks: 20 s after start, then 1800 s after each check ends.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orvane_desktop::update {

inline constexpr std::chrono::seconds kFirstCheckDelay{20};
inline constexpr std::chrono::seconds kCheckPeriod{1800};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Waits the given time; false when the loop should end instead.
    virtual bool sleep_for(std::chrono::seconds duration) = 0;
};

// A real wait that stop() can cut short, so the loop's thread can be joined at exit.
class InterruptibleSleeper : public Sleeper {
public:
    bool sleep_for(std::chrono::seconds duration) override;
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

// Checks never overlap; a failed check does not change the rhythm. Returns when the sleeper stops.
void run_update_loop(Sleeper& sleeper, const std::function<void()>& check_for_update);

}  // namespace orvane_desktop::update
