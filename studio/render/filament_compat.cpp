/*
 * Keeps a copy of each renderer's clear options, keyed by its address, so that they can be read
 * back. Setting stores the copy and then passes the values to Filament, while reading consults the
 * copy alone. One mutex guards the map, also across fork().
 */
#include "studio/render/filament_compat.h"

#include <mutex>
#include <unordered_map>

#include "platform/process/never_destroyed.h"
#include "studio/render/renderer_lock_knob.h"

namespace kinevo::compat {

namespace {

// Contexts of different threads are made, cleared and dropped at once, each on its own thread.
struct RememberedOptions {
  std::mutex mutex;
  std::unordered_map<const filament::Renderer*, ClearOptions> options;
};

// Made as the library loads; never destroyed.
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<RememberedOptions> remembered_options;

RememberedOptions& Remembered() {
  return *remembered_options;
}

void LockRememberedOptions() {
  remembered_options->mutex.lock();
}

void UnlockRememberedOptions() {
  remembered_options->mutex.unlock();
}

}  // namespace

void SetClearOptions(filament::Renderer* renderer, const ClearOptions& options) {
  {
    // This scope releases the mutex before Filament is called, so other threads and a fork wait
    // only for the map update.
    RememberedOptions& remembered = Remembered();
    std::lock_guard<std::mutex> lock(remembered.mutex);
    remembered.options[renderer] = options;
  }
  filament::Renderer::ClearOptions engine_options;
  engine_options.clearColor = {options.color[0], options.color[1], options.color[2],
                               options.color[3]};
  engine_options.clear = options.clear;
  engine_options.discard = options.discard;
  renderer->setClearOptions(engine_options);
}

ClearOptions GetClearOptions(const filament::Renderer* renderer) {
  RememberedOptions& remembered = Remembered();
  std::lock_guard<std::mutex> lock(remembered.mutex);
  PassLockKnob(RendererLock::CLEAR_OPTIONS);
  const auto it = remembered.options.find(renderer);
  // The result is copied while the lock is held, and find adds no entry for a renderer that was
  // never set.
  return it == remembered.options.end() ? ClearOptions{} : it->second;
}

void ForgetClearOptions(const filament::Renderer* renderer) {
  RememberedOptions& remembered = Remembered();
  std::lock_guard<std::mutex> lock(remembered.mutex);
  // Erasing an unknown renderer does nothing; a stale entry would answer for a later renderer at
  // the same address.
  remembered.options.erase(renderer);
}

ForkHandlers ClearOptionsForkHandlers() {
  return {&LockRememberedOptions, &UnlockRememberedOptions, &UnlockRememberedOptions};
}

}  // namespace kinevo::compat
