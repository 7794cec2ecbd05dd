// Rendering resources that every scene of one render context shares: the 26 materials (by
// material type), four 1x1 default textures, a fullscreen triangle and the built-in mesh sets,
// one per tessellation triple.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "studio/render/builtin_mesh_set.h"
#include "studio/render/engine_ptr.h"

namespace filament {
class Engine;
class IndexBuffer;
class Material;
class Texture;
class VertexBuffer;
}  // namespace filament

namespace kinevo {

class ResourceLibrary {
 public:
  static constexpr int kMaterialCount = 26;
  enum DefaultTexture { kBlack, kWhite, kFlatNormal, kOrm, kDefaultTextureCount };

  explicit ResourceLibrary(filament::Engine* engine);
  ~ResourceLibrary();
  ResourceLibrary(const ResourceLibrary&) = delete;
  ResourceLibrary& operator=(const ResourceLibrary&) = delete;

  // Reads "filament:<file_name>" through the engine's resource interface. Null (reported) when
  // the package cannot be opened, read or parsed.
  static filament::Material* LoadMaterial(filament::Engine* engine, std::string_view file_name);
  static filament::Texture* MakeDefaultTexture(filament::Engine* engine, const uint8_t texel[3]);
  // File name of a material type, or null outside 0 to 25.
  static const char* MaterialFileName(int type);

  // The set for these counts, built on first demand and kept until the library goes.
  BuiltinMeshSet* GetBuiltinMeshes(int32_t nstack, int32_t nslice, int32_t nquad);

  filament::Engine* engine() const { return engine_; }
  // Null when the type is outside 0 to 25 or its package failed to load.
  filament::Material* material(int type) const;
  filament::Texture* default_texture(DefaultTexture which) const { return textures_[which].get(); }
  // The default texture an unset texture parameter receives; white for unknown names.
  filament::Texture* DefaultTextureFor(std::string_view parameter) const;
  filament::VertexBuffer* fullscreen_vertices() const { return fullscreen_vertices_.get(); }
  filament::IndexBuffer* fullscreen_indices() const { return fullscreen_indices_.get(); }

 private:
  void Build();

  filament::Engine* engine_;
  // In build order; the mesh sets are built on demand afterwards.
  std::array<EnginePtr<filament::Material>, kMaterialCount> materials_;
  std::array<EnginePtr<filament::Texture>, kDefaultTextureCount> textures_;
  EnginePtr<filament::VertexBuffer> fullscreen_vertices_;
  EnginePtr<filament::IndexBuffer> fullscreen_indices_;
  // By nstack, nslice and nquad.
  std::map<std::array<int32_t, 3>, std::unique_ptr<BuiltinMeshSet>> mesh_sets_;
};

}  // namespace kinevo
