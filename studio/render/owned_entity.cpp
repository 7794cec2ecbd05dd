/*
 * Ties one entity to the engine that builds its components, so that destruction and move
 * assignment both end in the same single teardown.
 */
#include "studio/render/owned_entity.h"

#include <utility>

#include <filament/Engine.h>
#include <utils/EntityManager.h>

#include "studio/render/engine_process.h"

namespace kinevo {

OwnedEntity::OwnedEntity(filament::Engine* engine)
    : engine_(engine), entity_(utils::EntityManager::get().create()) {}

OwnedEntity::~OwnedEntity() {
  Release();
}

OwnedEntity::OwnedEntity(OwnedEntity&& other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)),
      entity_(std::exchange(other.entity_, utils::Entity())) {}

OwnedEntity& OwnedEntity::operator=(OwnedEntity&& other) noexcept {
  if (this != &other) {
    // The entity held so far goes first; overwriting the fields would leak it.
    Release();
    engine_ = std::exchange(other.engine_, nullptr);
    entity_ = std::exchange(other.entity_, utils::Entity());
  }
  return *this;
}

void OwnedEntity::Release() {
  // Default-constructed and moved-from owners stop here, as does a second call.
  if (!engine_ || entity_.isNull()) return;
  if (!EngineInherited(engine_)) {  // a parent's engine, after fork(), is left alone
    engine_->destroy(entity_);      // every component the engine made on it
    utils::EntityManager::get().destroy(entity_);
  }
  engine_ = nullptr;
  entity_ = {};
}

}  // namespace kinevo
