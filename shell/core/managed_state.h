#pragma once
// The shell's two managed states: each is a mutex around an optional value, reachable from any
// thread through the application. They are never locked together, and no network work or script
// evaluation happens while one is held.

#include <mutex>
#include <optional>
#include <utility>

#include "shell/core/agent_child.h"
#include "shell/core/update_record.h"

namespace orvane_desktop {

template <class T>
class ManagedState {
public:
    ManagedState() = default;
    ManagedState(const ManagedState&) = delete;
    ManagedState& operator=(const ManagedState&) = delete;

    // Takes the value out and leaves the state empty.
    std::optional<T> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<T> out = std::move(value_);
        value_.reset();
        return out;
    }

    // Stores a value; a value that was there is dropped.
    void put(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        value_ = std::move(value);
    }

    // Stores a value only when the state is empty; returns whether it was stored.
    bool put_if_empty(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (value_) return false;
        value_ = std::move(value);
        return true;
    }

    // Runs f(std::optional<T>&) under the lock. f must not take the other state's lock, touch the
    // network or evaluate a script.
    template <class F>
    auto with(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(value_);
    }

    bool empty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !value_.has_value();
    }

    // For adapters that do their own locking (the updater's PendingAccess): the mutex and the
    // value it guards. Touch the value only while holding the mutex.
    std::mutex& mutex() { return mutex_; }
    std::optional<T>& guarded_value() { return value_; }

private:
    std::mutex mutex_;
    std::optional<T> value_;
};

// The running agent child process (filled by start_agent, emptied by stop_agent).
struct Agent : ManagedState<AgentChild> {};

// The update that the last check found (filled by the check, taken by an install).
struct Pending : ManagedState<orvane_desktop::update::UpdateRecord> {};

}  // namespace orvane_desktop
