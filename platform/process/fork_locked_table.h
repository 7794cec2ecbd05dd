// A process-wide table guarded by its own mutex, which is held across fork(): a thread that
// changes the table while another forks cannot leave the child's copy locked for good. The
// table is never destroyed, since its users may still reach it while the process exits.
#pragma once

#include <pthread.h>

namespace kinevo {

// `Table` is a type of the caller's own with a `mutex` member (std::mutex) beside its data; each
// such type has one instance in the process.
template <typename Table>
Table& ForkLockedTable();

namespace fork_locked_detail {
template <typename Table>
void Lock() {
  ForkLockedTable<Table>().mutex.lock();
}
template <typename Table>
void Unlock() {
  ForkLockedTable<Table>().mutex.unlock();
}
}  // namespace fork_locked_detail

template <typename Table>
Table& ForkLockedTable() {
  static Table* table = [] {
    auto* made = new Table;
    pthread_atfork(&fork_locked_detail::Lock<Table>, &fork_locked_detail::Unlock<Table>,
                   &fork_locked_detail::Unlock<Table>);
    return made;
  }();
  return *table;
}

}  // namespace kinevo
