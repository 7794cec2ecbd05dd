// An owner of an entity made by the engine together with its components, for members of the
// renderer's classes.
#pragma once

#include <utils/Entity.h>

namespace filament {
class Engine;
}  // namespace filament

namespace kinevo {

// An entity and the components the engine made on it (a renderable, a light): both go together.
class OwnedEntity {
 public:
  OwnedEntity() = default;
  // Creates a new entity; its components are built on it afterwards.
  explicit OwnedEntity(filament::Engine* engine);
  ~OwnedEntity();
  OwnedEntity(const OwnedEntity&) = delete;
  OwnedEntity& operator=(const OwnedEntity&) = delete;
  OwnedEntity(OwnedEntity&& other) noexcept;
  OwnedEntity& operator=(OwnedEntity&& other) noexcept;

  utils::Entity get() const { return entity_; }
  bool is_null() const { return entity_.isNull(); }

 private:
  void Release();

  filament::Engine* engine_ = nullptr;
  utils::Entity entity_;
};

}  // namespace kinevo
