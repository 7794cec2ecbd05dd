// The owners of Filament objects as members see them, without Filament's headers (so that
// render_context.h stays free of them): headers that hold owners include this one; the source
// files that build or release what they own include studio/render/engine_owned.h, which defines
// how each is destroyed.
#pragma once

#include <memory>

namespace filament {
class Engine;
}  // namespace filament

namespace kinevo {

template <typename T>
struct EngineDestroy {
  filament::Engine* engine = nullptr;
  void operator()(T* object) const;  // defined in engine_owned.h
};

// A Filament object (view, scene, buffer, material, swap chain ...) and the engine that destroys
// it.
template <typename T>
using EnginePtr = std::unique_ptr<T, EngineDestroy<T>>;

// The engine itself: destroying it shuts it down with everything it still holds.
struct EngineShutdown {
  void operator()(filament::Engine* engine) const;
};
using OwnedEngine = std::unique_ptr<filament::Engine, EngineShutdown>;

}  // namespace kinevo
