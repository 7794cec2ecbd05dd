// Owners of Filament objects inside the renderer: each destroys its object through the engine
// that made it, so classes release them by declaration order instead of by hand. The owners
// themselves are declared in studio/render/engine_ptr.h; this header says how they destroy.
#pragma once

#include <memory>
#include <utility>

#include <filament/Engine.h>
#include <utils/Entity.h>
#include <utils/EntityManager.h>

#include "studio/render/display_check.h"
#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_churn.h"
#include "studio/render/engine_process.h"
#include "studio/render/engine_ptr.h"

namespace kinevo {

// In a child made by fork(), what an engine of the parent holds is left to the end of the process:
// that engine cannot run the commands, and cannot shut down.
template <typename T>
void EngineDestroy<T>::operator()(T* object) const {
  if (engine && object && !EngineInherited(engine)) engine->destroy(object);
}

inline void EngineShutdown::operator()(filament::Engine* engine) const {
  if (EngineInherited(engine)) return;
  const bool on_x = engine->getBackend() == filament::backend::Backend::OPENGL;
  {
    // Mesa ends the engine's context under locks of the whole process. Once the process's exit
    // has begun, a thread stops here for good, before the engine is forgotten: the exit then
    // knows it lives (driver_exit.h).
    DriverWork work;
    ForgetEngineChurn(engine);
    ForgetEngineMade(engine);
    // The engine closes its own display connection (OpenGL).
    ForkGateStretch closing(StretchKind::WINDOW_SYSTEM);
    filament::Engine::destroy(&engine);
  }
  // X errors of the engine's last work have no one left to be reported to.
  if (on_x) ForgetXErrors();
}

// Takes `object` (null is allowed) into an owner that destroys it through `engine`.
template <typename T>
EnginePtr<T> OwnedBy(filament::Engine* engine, T* object) {
  return EnginePtr<T>(object, EngineDestroy<T>{engine});
}

// A camera component together with the entity it sits on.
class OwnedCamera {
 public:
  OwnedCamera() = default;
  explicit OwnedCamera(filament::Engine* engine)
      : engine_(engine), entity_(utils::EntityManager::get().create()) {
    camera_ = engine->createCamera(entity_);
  }
  ~OwnedCamera() { Release(); }
  OwnedCamera(const OwnedCamera&) = delete;
  OwnedCamera& operator=(const OwnedCamera&) = delete;
  OwnedCamera& operator=(OwnedCamera&& other) noexcept {
    if (this != &other) {
      Release();
      engine_ = std::exchange(other.engine_, nullptr);
      entity_ = std::exchange(other.entity_, utils::Entity());
      camera_ = std::exchange(other.camera_, nullptr);
    }
    return *this;
  }

  filament::Camera* get() const { return camera_; }
  filament::Camera* operator->() const { return camera_; }

 private:
  void Release() {
    if (!engine_) return;
    if (!EngineInherited(engine_)) {
      engine_->destroyCameraComponent(entity_);
      utils::EntityManager::get().destroy(entity_);
    }
    engine_ = nullptr;
    camera_ = nullptr;
  }

  filament::Engine* engine_ = nullptr;
  utils::Entity entity_;
  filament::Camera* camera_ = nullptr;
};

}  // namespace kinevo
