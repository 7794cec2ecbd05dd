// The shared, unchanging assets of one engine model as renderer objects, made once: a texture
// per model texture (file textures with the same identity share one), a mesh per model mesh and
// per stored convex hull, and a mesh per height field; plus the material scale factors that the
// model's "filament.phong.*" settings can change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/render/render_types.h"
#include "studio/render/texture.h"
#include "studio/render/renderer.h"

namespace kinevo {

class RenderContext;

class ModelResources {
 public:
  // Identity of a file texture: what it is loaded from and how.
  struct TextureKey {
    std::string path;
    std::string second;  // the texture's second asset string, empty when it has none
    int32_t type = 0;
    int32_t channels = 0;
    int32_t color_space = 0;
    bool operator==(const TextureKey& other) const = default;
  };
  struct TextureKeyHash {
    size_t operator()(const TextureKey& key) const;
  };
  using TextureOwner = std::shared_ptr<kvrfTexture_>;

  // `model` and `context` are borrowed; the model must outlive the uploads of its pixels.
  ModelResources(const kvModel* model, RenderContext* context);
  ~ModelResources();
  ModelResources(const ModelResources&) = delete;
  ModelResources& operator=(const ModelResources&) = delete;

  // Rebuilds the mesh of height field `index` (its base follows the model's quad count).
  void UpdateHeightField(const kvModel* model, int index);

  // Null for an index out of range or an empty owner.
  Mesh* GetMesh(int index) const;
  Mesh* GetConvexHull(int index) const;
  Mesh* GetHeightField(int index) const;
  kvrfTexture_* GetTexture(int index) const;

  // Fills the material values of model material `matid` (or the defaults when it is not a
  // material of the model) into `material`: factors scaled by the multipliers, reflectance,
  // metallic, roughness, the textures of its roles, and its colour in place of an object colour
  // of exactly (0.5, 0.5, 0.5, 1).
  void ApplyMaterialValues(int matid, kvrfMaterial_* material) const;

  const kvModel* model;
  RenderContext* context;
  std::vector<MeshPtr> meshes;
  std::vector<MeshPtr> convex_hulls;
  std::vector<MeshPtr> height_fields;
  std::vector<TextureOwner> textures;
  std::unordered_map<TextureKey, std::unordered_set<int32_t>, TextureKeyHash> texture_users;
  float specular_multiplier = 0.2f;
  float shininess_multiplier = 0.1f;
  float emissive_multiplier = 0.3f;

 private:
  void LoadTexture(int index);
  void LoadEmbeddedTexture(int index);
  void LoadFileTexture(int index);
  void LoadMesh(int index);
  TextureOwner UploadTexture(const kvrfTextureConfig_& config, const kvrfTextureData_& data);
  MeshPtr BuildMesh(int index, int type);
};

// The pixel format of a model texture: 3 channels are RGB8, 4 are RGBA8, 1 is R8 (or, for a
// texture of height 1 whose bytes start with the KTX1 identifier, a whole KTX file); anything
// else is PIXEL_FORMAT_UNKNOWN.
kvrPixelFormat_ ModelTextureFormat(int channels, int height, const uint8_t* bytes, uint64_t size);

}  // namespace kinevo
