// One Filament engine on the NOOP back end for the whole fuzzing run: the harnesses hand what a
// check accepts to Filament's own readers without a GPU.
#pragma once

#include <filament/Engine.h>

inline filament::Engine* NoopEngine() {
  static filament::Engine* engine = filament::Engine::create(filament::backend::Backend::NOOP);
  return engine;
}
