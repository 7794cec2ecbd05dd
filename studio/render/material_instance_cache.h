// Turns a material description, the request's draw mode and the geom type into a shared Filament
// material instance of one of the library's 26 materials, named by a 64-bit key. Instances live
// while frames keep asking for their keys; key 0 names the engine's default material instance.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "studio/render/render_types.h"

namespace filament {
class Material;
class MaterialInstance;
}  // namespace filament

namespace kinevo {

class Mesh;
class ResourceLibrary;

// Material type (index into the library) for a material in a draw mode; `mesh_has_uv` tells
// whether the drawn mesh carries texture coordinates.
int32_t ChooseMaterialType(const kvrfMaterial_& material, kvrDrawMode_ draw_mode, bool mesh_has_uv);

// The cache key of a material drawn as `geom_type` with `material_type`.
uint64_t MaterialInstanceKey(const kvrfMaterial_& material, int32_t geom_type,
                             int32_t material_type);

class MaterialInstanceCache {
 public:
  explicit MaterialInstanceCache(ResourceLibrary* library);
  ~MaterialInstanceCache();
  MaterialInstanceCache(const MaterialInstanceCache&) = delete;
  MaterialInstanceCache& operator=(const MaterialInstanceCache&) = delete;

  // The key of the instance for these inputs, creating and filling it on first use, and marked
  // used for this frame. A material whose package did not load gives key 0.
  uint64_t GetInstance(const kvrfMaterial_& material, kvrDrawMode_ draw_mode, int32_t geom_type,
                       const Mesh* mesh);
  // Key 0: the engine's default material instance; other keys: the cached instance or null.
  const filament::MaterialInstance* GetByKey(uint64_t key) const;
  // Destroys every instance no one asked for since ClearUsed.
  void Prune();
  void ClearUsed() { used_.clear(); }

  // Colour type of "BaseColorFactor": 0 sRGB, 1 linear. Instances already made keep theirs.
  void set_base_color_type(uint8_t type) { base_color_type_ = type; }
  uint8_t base_color_type() const { return base_color_type_; }
  ResourceLibrary* library() const { return library_; }
  size_t size() const { return instances_.size(); }
  bool IsUsed(uint64_t key) const { return used_.count(key) != 0; }

 private:
  filament::MaterialInstance* CreateInstance(const kvrfMaterial_& material, int32_t geom_type,
                                             int32_t material_type);

  ResourceLibrary* library_;
  std::unordered_map<uint64_t, filament::MaterialInstance*> instances_;
  std::unordered_set<uint64_t> used_;
  uint8_t base_color_type_ = 0;
};

}  // namespace kinevo
