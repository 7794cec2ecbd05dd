// Release record of one upload. Buffers reach the engine without a copy; each buffer the engine
// holds keeps one reference on the record, and when the last reference goes the registered
// functions run, last added first, so the caller's own callback (added first) runs last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kinevo {

// Frees a byte array made with array new; ignores null.
void DeleteArrayBuffer(void* buffer);

namespace Releaser {

using Function = void (*)(void* user_data);

struct Callbacks {
  static constexpr int kCapacity = 8;

  Function functions[kCapacity] = {};
  void* user_data[kCapacity] = {};
  int32_t count = 0;
  int32_t references = 1;  // the upload's own reference
  // Entries past the eighth: reported, but still run so that nothing leaks.
  std::vector<std::pair<Function, void*>> overflow;

  void Add(Function function, void* user);
  void Retain() { ++references; }
  // Drops one reference; at zero runs the entries and frees the record.
  void Release();
};

// A record holding only the upload's reference, with `release` as its first entry when set.
Callbacks* Create(Function release, void* user);

// Release function of a buffer handed to the engine: drops the reference it held.
void OnBufferReleased(void* buffer, size_t size, void* user);

// Drops the upload's own reference when the upload ends, even by an exception.
class UploadReference {
 public:
  explicit UploadReference(Callbacks* callbacks) : callbacks_(callbacks) {}
  ~UploadReference() { callbacks_->Release(); }
  UploadReference(const UploadReference&) = delete;
  UploadReference& operator=(const UploadReference&) = delete;
  Callbacks* get() const { return callbacks_; }

 private:
  Callbacks* callbacks_;
};

}  // namespace Releaser
}  // namespace kinevo
