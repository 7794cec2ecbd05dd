// A Filament engine on the NOOP back end: commands run, buffers are released, nothing is drawn.
#pragma once

#include <filament/Engine.h>

class NoopEngine {
 public:
  NoopEngine() : engine_(filament::Engine::create(filament::backend::Backend::NOOP)) {}
  ~NoopEngine() { filament::Engine::destroy(&engine_); }
  NoopEngine(const NoopEngine&) = delete;
  NoopEngine& operator=(const NoopEngine&) = delete;

  filament::Engine* get() const { return engine_; }
  // Lets the engine finish its commands and hand back every buffer it is done with.
  void Finish() const { engine_->flushAndWait(); }

 private:
  filament::Engine* engine_;
};

// Counts the calls of a release callback whose user data points at it.
struct ReleaseCounter {
  int calls = 0;
  static void Release(void* user) { ++static_cast<ReleaseCounter*>(user)->calls; }
};
