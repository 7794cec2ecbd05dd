// A batch of simulations owned by one Python object, and the guard over the callback slots.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include <kinevo/kinevo.h>

namespace kinevo::python {

class Batch {
 public:
  // Takes ownership of an engine batch returned by kvb_makeBatch.
  Batch() = default;
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  void Adopt(kvBatch* batch) { batch_ = batch; }
  kvBatch* handle() const { return batch_; }

  // Refuses to let the batch run while a Python callable that kinevo._callbacks installed sits in
  // one of the eight kvcb_ slots. Call with the interpreter lock held. Throws ValueError, or the
  // Python error of one of its Python calls.
  void CheckHooks();

 private:
  using HookValues = std::array<std::uintptr_t, 8>;

  kvBatch* batch_ = nullptr;
  HookValues snapshot_{};  // the slot values of the last pass
  std::mutex snapshot_mutex_;
};

}  // namespace kinevo::python
