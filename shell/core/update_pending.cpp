/*
 * Hands one pending update record back and forth under a mutex: take empties the slot, restore
 * offers a record back after a failed install, and record_to_keep decides whether it displaces
 * whatever was stored in between.
 */
#include "shell/core/update_pending.h"

#include <utility>

#include "shell/core/update_semver.h"

namespace orvane_desktop::update {

UpdateRecord record_to_keep(const std::optional<UpdateRecord>& current, UpdateRecord failed) {
    if (!current) return failed;
    auto kept = parse_semver(current->version);
    auto back = parse_semver(failed.version);
    // Only a strictly newer stored record survives; on a tie, or when either version does not
    // parse, the returned record wins.
    if (kept && back && compare_versions(*kept, *back) > 0) return *current;
    return failed;
}

std::optional<UpdateRecord> LockedPending::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(record_, std::nullopt);
}

void LockedPending::replace(UpdateRecord record) {
    std::lock_guard lock(mutex_);
    record_ = std::move(record);
}

void LockedPending::restore(UpdateRecord record) {
    std::lock_guard lock(mutex_);
    record_ = record_to_keep(record_, std::move(record));
}

std::optional<UpdateRecord> LockedPending::peek() {
    std::lock_guard lock(mutex_);
    return record_;
}

}  // namespace orvane_desktop::update
