/*
 * Counts the holds on an upload's record and runs its registered cleanups when the last one is
 * dropped.
 */
#include "studio/render/releaser.h"

#include <kinevo/kv_log.h>

#include "studio/render/report.h"

namespace kinevo {

void DeleteArrayBuffer(void* buffer) {
  delete[] static_cast<uint8_t*>(buffer);
}

namespace Releaser {

void Callbacks::Add(Function function, void* user) {
  if (count < kCapacity) {
    functions[count] = function;
    user_data[count] = user;
    ++count;
    return;
  }
  // Kept before reporting: if the report throws, the entry still runs when the record goes.
  overflow.emplace_back(function, user);
  ReportError("Releaser::Callbacks::Add: too many callbacks");
}

void Callbacks::Release() {
  if (--references > 0) return;
  // With nine entries, overflow[0] runs first, then functions[7] down to functions[0], so reverse
  // order spans both stores.
  for (auto it = overflow.rbegin(); it != overflow.rend(); ++it) it->first(it->second);
  for (int32_t i = count - 1; i >= 0; --i) functions[i](user_data[i]);
  // The record must come from new, as in Create, and nobody may touch it after the last reference.
  delete this;
}

Callbacks* Create(Function release, void* user) {
  auto* callbacks = new Callbacks();
  if (release) callbacks->Add(release, user);
  return callbacks;
}

void OnBufferReleased(void*, size_t, void* user) {
  static_cast<Callbacks*>(user)->Release();
}

}  // namespace Releaser
}  // namespace kinevo
