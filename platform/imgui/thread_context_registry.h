// Per-thread current contexts that a destroyed context leaves on every thread: the threads' slots
// (one thread_local per thread) are known, so a context can stop being current everywhere before
// it is freed, rather than staying behind as a dangling pointer on a thread that made it current.
#pragma once

#include <mutex>
#include <unordered_set>

namespace kinevo {

// The slots of one kind of context (one registry per kind). A slot is written only through Set
// (or Forget) and read freely by its own thread.
template <typename Context>
class ThreadContextRegistry {
 public:
  // Makes `context` current on the calling thread; `slot` is that thread's thread_local.
  void Set(Context*& slot, Context* context) {
    Enrol(&slot);
    std::lock_guard<std::mutex> lock(mutex_);
    slot = context;
  }

  // Makes none current in place of `context` on every thread.
  void Forget(const Context* context) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Context** slot : slots_) {
      if (*slot == context) *slot = nullptr;
    }
  }

 private:
  // Keeps the calling thread's slot on record until the thread ends.
  class Enrolment {
   public:
    Enrolment(ThreadContextRegistry* registry, Context** slot) : registry_(registry), slot_(slot) {
      std::lock_guard<std::mutex> lock(registry_->mutex_);
      registry_->slots_.insert(slot_);
    }
    ~Enrolment() {
      std::lock_guard<std::mutex> lock(registry_->mutex_);
      registry_->slots_.erase(slot_);
    }
    Enrolment(const Enrolment&) = delete;
    Enrolment& operator=(const Enrolment&) = delete;

   private:
    ThreadContextRegistry* registry_;
    Context** slot_;
  };

  void Enrol(Context** slot) { thread_local Enrolment enrolment(this, slot); }

  std::mutex mutex_;
  std::unordered_set<Context**> slots_;
};

}  // namespace kinevo
