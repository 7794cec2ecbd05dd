#pragma once
// Access to the shared `Pending` state (a mutex around an optional update record). The lock is
// held only while a value is swapped; callers do no network work or script evaluation under it.

#include <mutex>
#include <optional>

#include "shell/core/update_record.h"

namespace orvane_desktop::update {

// After a failed download the record goes back, unless a check stored a newer one meanwhile.
UpdateRecord record_to_keep(const std::optional<UpdateRecord>& current, UpdateRecord failed);

class PendingAccess {
 public:
  virtual ~PendingAccess() = default;
  virtual std::optional<UpdateRecord> take() = 0;
  virtual void replace(UpdateRecord record) = 0;
  virtual void restore(UpdateRecord record) = 0;
  virtual std::optional<UpdateRecord> peek() = 0;
};

// Works on a mutex and an optional record that live elsewhere (the shell's managed state).
class LockedPending : public PendingAccess {
 public:
  LockedPending(std::mutex& mutex, std::optional<UpdateRecord>& record)
      : mutex_(mutex), record_(record) {}
  std::optional<UpdateRecord> take() override;
  void replace(UpdateRecord record) override;
  void restore(UpdateRecord record) override;
  std::optional<UpdateRecord> peek() override;

 private:
  std::mutex& mutex_;
  std::optional<UpdateRecord>& record_;
};

// Owns its state; for tools and tests that run the updater without the shell.
class PendingSlot : public LockedPending {
 public:
  PendingSlot() : LockedPending(mutex_, record_) {}

 private:
  std::mutex mutex_;
  std::optional<UpdateRecord> record_;
};

}  // namespace orvane_desktop::update
