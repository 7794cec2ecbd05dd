/*
 * Picks one of the library's materials for a material description and keeps the filled Filament
 * instances in a map, so that equal inputs share one. GetInstance chooses the type, hashes the
 * description, geom type and type into a key, creates the instance if the key is new and marks the
 * key used; GetByKey later turns the key back into the instance. Prune keeps only the keys asked
 * for since the last ClearUsed, so a frame's GetInstance calls belong between the two. The library
 * supplies engine, materials and default textures, and must outlive the cache.
 */
#include "studio/render/material_instance_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/TextureSampler.h>
#include <kinevo/kv_log.h>
#include <math/mat4.h>
#include <math/vec3.h>
#include <math/vec4.h>

#include "studio/render/engine_process.h"
#include "studio/render/filament_compat.h"
#include "studio/render/material_parameters.h"
#include "studio/render/mesh.h"
#include "studio/render/resource_library.h"
#include "studio/render/texture.h"

namespace kinevo {

namespace {

// The values are indices into the library, so renumbering one would draw with another material. 22
// and 24 have no name here because ChooseMaterialType does not return them.
enum MaterialType : int32_t {
  kPbr = 0,
  kPbrTransparent = 1,
  kPbrPacked = 2,
  kPbrPackedTransparent = 3,
  kPbrReflect = 4,
  kPbrPackedReflect = 5,
  kPhong2d = 6,
  kPhong2dFade = 7,
  kPhong2dUv = 8,
  kPhong2dUvFade = 9,
  kPhong2dUvReflect = 10,
  kPhongColor = 11,
  kPhongColorFade = 12,
  kPhongColorReflect = 13,
  kPhongCube = 14,
  kPhongCubeFade = 15,
  kPhongCubeReflect = 16,
  kUnlitSegmentation = 17,
  kDecor = 18,
  kDecorFade = 19,
  kUnlitDepth = 20,
  kUnlitUi = 21,
  kOutlineFlatten = 23,
  kHaze = 25,
};

// 64-bit FNV-1a: each byte is xored in before the multiplication, so the order of the bytes
// matters.
uint64_t Fnv1a(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Mixes f with shifted copies of h, so the order of calls counts: the same values combined in
// another order give another key.
void Combine(uint64_t& h, uint64_t f) {
  h ^= (h << 6) + (h >> 2) + 0x9e3779b9ull + f;
}

}  // namespace

// The first test that fits wins: selection overrides the draw mode, and both override the look of
// the material. Translucency is tested before reflectance, so a plain colour with alpha 0.5 and
// reflectance 0.3 gives kPhongColorFade, not kPhongColorReflect.
int32_t ChooseMaterialType(const kvrfMaterial_& m, kvrDrawMode_ draw_mode, bool mesh_has_uv) {
  const bool translucent = m.color[3] < 1.0f;
  const bool reflective = m.reflectance > 0.0f;
  if (m.selected) return kOutlineFlatten;
  if (draw_mode == DRAW_MODE_DEPTH) return kUnlitDepth;
  if (draw_mode == DRAW_MODE_SEGMENTATION_BY_ID || draw_mode == DRAW_MODE_SEGMENTATION_BY_COLOR) {
    return kUnlitSegmentation;
  }
  // A ratio of 0 already counts as haze; a material without haze must carry a negative one.
  if (m.haze_ratio >= 0.0f) return kHaze;
  if (m.decor) {
    if (m.color_texture) return kUnlitUi;
    return translucent ? kDecorFade : kDecor;
  }
  if (m.orm_texture) {
    if (m.opacity_texture || translucent) return kPbrPackedTransparent;
    return reflective ? kPbrPackedReflect : kPbrPacked;
  }
  // Negative metallic and roughness mean unset. Zero is a real value, so metallic 0 alone is
  // enough to leave the Phong types.
  if (m.metallic_texture || m.roughness_texture || m.metallic >= 0.0f || m.roughness >= 0.0f) {
    if (m.opacity_texture || translucent) return kPbrTransparent;
    return reflective ? kPbrReflect : kPbr;
  }
  if (m.color_texture) {
    if (m.color_texture->config.sampler_type == kvTEXTURE_CUBE) {
      if (translucent) return kPhongCubeFade;
      return reflective ? kPhongCubeReflect : kPhongCube;
    }
    if (mesh_has_uv) {
      if (translucent) return kPhong2dUvFade;
      return reflective ? kPhong2dUvReflect : kPhong2dUv;
    }
    // Without texture coordinates there is no reflecting variant, so reflectance has no say here.
    return translucent ? kPhong2dFade : kPhong2d;
  }
  if (translucent) return kPhongColorFade;
  return reflective ? kPhongColorReflect : kPhongColor;
}

// Works on the raw bytes of the description, any padding included, so two descriptions share an
// instance only if they were filled alike down to the last byte.
uint64_t MaterialInstanceKey(const kvrfMaterial_& material, int32_t geom_type,
                             int32_t material_type) {
  // The loop below reads exactly 31 words of 8 bytes; a struct of another size would be read short
  // or past its end, so it stops the build.
  static_assert(sizeof(kvrfMaterial_) == 31 * 8);
  uint64_t h = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&material);
  for (size_t word = 0; word < 31; ++word) Combine(h, Fnv1a(bytes + 8 * word, 8));
  Combine(h, Fnv1a(&geom_type, 4));
  Combine(h, Fnv1a(&material_type, 4));
  // The texture pointers are already hashed as part of the words above. The ids are added so that
  // a texture with another id at a reused address does not find the old instance. Null slots can
  // be skipped, as the pointer words tell which slots are filled.
  for (const kvrfTexture_* texture :
       {material.color_texture, material.opacity_texture, material.normal_texture,
        material.orm_texture, material.metallic_texture, material.roughness_texture,
        material.occlusion_texture, material.emissive_texture, material.reflection_texture}) {
    if (texture) Combine(h, Fnv1a(&texture->id, 8));
  }
  return h;
}

MaterialInstanceCache::MaterialInstanceCache(ResourceLibrary* library) : library_(library) {}

MaterialInstanceCache::~MaterialInstanceCache() {
  if (EngineInherited(library_->engine())) return;  // a parent's engine, after fork()
  for (auto& [key, instance] : instances_) library_->engine()->destroy(instance);
}

// The draw mode enters the key only through the type it leads to, so modes that choose the same
// type share an instance.
uint64_t MaterialInstanceCache::GetInstance(const kvrfMaterial_& material, kvrDrawMode_ draw_mode,
                                            int32_t geom_type, const Mesh* mesh) {
  const bool has_uv = mesh && mesh->HasAttribute(VERTEX_ATTRIBUTE_USAGE_UV);
  const int32_t type = ChooseMaterialType(material, draw_mode, has_uv);
  // A package that failed to load was reported when the library was built; its users draw with
  // the engine's default material instead of an instance of nothing.
  if (!library_->material(type)) return 0;
  const uint64_t key = MaterialInstanceKey(material, geom_type, type);
  if (instances_.find(key) == instances_.end()) {
    instances_.emplace(key, CreateInstance(material, geom_type, type));
  }
  // Marked only once the instance exists, which keeps used_ a subset of instances_; Prune relies
  // on that.
  used_.insert(key);
  return key;
}

// Prune leaves earlier pointers to a destroyed instance dangling, while its key just gives null
// here, so keep keys rather than pointers across frames.
const filament::MaterialInstance* MaterialInstanceCache::GetByKey(uint64_t key) const {
  if (key == 0) return library_->engine()->getDefaultMaterial()->getDefaultInstance();
  const auto it = instances_.find(key);
  return it == instances_.end() ? nullptr : it->second;
}

void MaterialInstanceCache::Prune() {
  // As used_ holds only keys present in instances_, equal sizes mean that every instance is in
  // use. With 5 instances and 3 used keys the loop destroys two.
  if (instances_.size() == used_.size()) return;
  for (auto it = instances_.begin(); it != instances_.end();) {
    if (used_.count(it->first)) {
      ++it;
      continue;
    }
    library_->engine()->destroy(it->second);
    it = instances_.erase(it);
  }
}

// Sets each value only where has() finds the parameter declared, so one routine fills every
// material type. GetInstance stores the returned pointer in instances_, which owns it from then
// on.
filament::MaterialInstance* MaterialInstanceCache::CreateInstance(const kvrfMaterial_& m,
                                                                  int32_t geom_type, int32_t type) {
  using filament::math::float3;
  using filament::math::float4;
  using K = ParameterKind;
  const filament::Material* material = library_->material(type);
  filament::MaterialInstance* instance = compat::InstanceOf(material);
  auto has = [&](const char* name, K kind) {
    return MatchParameter(material, name, kind) == ParameterMatch::kMatches;
  };

  // A zero width or height means that no scissor was asked for, and the instance keeps its
  // default.
  if (m.scissor[2] != 0 && m.scissor[3] != 0) {
    auto to_unsigned = [](float v) {
      if (!(v > 0)) return uint32_t(0);  // negatives and NaN
      // Converting a float too large for uint32_t is undefined, hence the cap. The literal rounds
      // to 2147483648 as a float, which still fits.
      return uint32_t(std::min(v, 2147483647.0f));
    };
    instance->setScissor(to_unsigned(m.scissor[0]), to_unsigned(m.scissor[1]),
                         to_unsigned(m.scissor[2]), to_unsigned(m.scissor[3]));
  }
  const float4 color{m.color[0], m.color[1], m.color[2], m.color[3]};
  if (has("BaseColorFactor", K::kFloat4)) {
    compat::SetColorParameter(
        instance, "BaseColorFactor",
        base_color_type_ == 1 ? filament::RgbaType::LINEAR : filament::RgbaType::sRGB, color);
  }
  if (has("HazeColor", K::kFloat4)) {
    // The colour is premultiplied by its alpha: (1, 0.5, 0, 0.5) is passed as (0.5, 0.25, 0, 0.5).
    instance->setParameter("HazeColor", float4{color.xyz * color.w, color.w});
  }
  if (has("HazeRatio", K::kFloat)) instance->setParameter("HazeRatio", m.haze_ratio);
  if (has("SegmentationColor", K::kFloat4)) {
    // The low byte goes to red, the next to green, the third to blue: id 0x010203 gives (3, 2, 1)
    // / 255. The top byte is dropped, so ids that differ only there share a colour.
    const uint32_t id = uint32_t(m.segmentation_id);
    instance->setParameter("SegmentationColor",
                           float4{float(id & 0xFF) / 255.0f, float((id >> 8) & 0xFF) / 255.0f,
                                  float((id >> 16) & 0xFF) / 255.0f, 1.0f});
  }
  if (has("EmissiveFactor", K::kFloat)) {
    // An emissive value of 0 or less counts as unset and becomes 1 when there is an emissive
    // texture.
    const float emissive = m.emissive > 0 ? m.emissive : (m.emissive_texture ? 1.0f : 0.0f);
    instance->setParameter("EmissiveFactor", emissive);
  }
  if (has("SpecularFactor", K::kFloat)) instance->setParameter("SpecularFactor", m.specular);
  if (has("GlossinessFactor", K::kFloat)) instance->setParameter("GlossinessFactor", m.glossiness);
  if (has("MetallicFactor", K::kFloat)) {
    // Negative means unset, as in ChooseMaterialType, and becomes the neutral factor 1; roughness
    // below follows the same rule.
    instance->setParameter("MetallicFactor", m.metallic >= 0 ? m.metallic : 1.0f);
  }
  if (has("RoughnessFactor", K::kFloat)) {
    instance->setParameter("RoughnessFactor", m.roughness >= 0 ? m.roughness : 1.0f);
  }
  if (has("UvScale", K::kFloat3)) {
    instance->setParameter("UvScale", float3{m.uv_scale[0], m.uv_scale[1], m.uv_scale[2]});
  }
  if (has("UvOffset", K::kFloat3)) {
    instance->setParameter("UvOffset", float3{m.uv_offset[0], m.uv_offset[1], m.uv_offset[2]});
  }
  if (has("Reflectance", K::kFloat)) instance->setParameter("Reflectance", m.reflectance);
  if (has("ReflectionNormal", K::kFloat3)) {
    instance->setParameter(
        "ReflectionNormal",
        float3{m.reflection_normal[0], m.reflection_normal[1], m.reflection_normal[2]});
  }
  if (has("ReflectionViewProj", K::kMat4)) {
    filament::math::mat4f view_proj;
    std::memcpy(&view_proj, m.reflection_view_proj, sizeof(view_proj));  // both column-major
    instance->setParameter("ReflectionViewProj", view_proj);
  }

  // One sampler serves all textures of the instance. Decor clamps at the edges and reads no
  // mipmaps; other materials repeat and blend between mip levels.
  filament::TextureSampler sampler;
  if (m.decor) {
    sampler.setMagFilter(filament::TextureSampler::MagFilter::LINEAR);
    sampler.setMinFilter(filament::TextureSampler::MinFilter::LINEAR);
    sampler.setWrapModeS(filament::TextureSampler::WrapMode::CLAMP_TO_EDGE);
    sampler.setWrapModeT(filament::TextureSampler::WrapMode::CLAMP_TO_EDGE);
    sampler.setWrapModeR(filament::TextureSampler::WrapMode::CLAMP_TO_EDGE);
  } else {
    sampler.setMagFilter(filament::TextureSampler::MagFilter::LINEAR);
    sampler.setMinFilter(filament::TextureSampler::MinFilter::LINEAR_MIPMAP_LINEAR);
    sampler.setWrapModeS(filament::TextureSampler::WrapMode::REPEAT);
    sampler.setWrapModeT(filament::TextureSampler::WrapMode::REPEAT);
    sampler.setWrapModeR(filament::TextureSampler::WrapMode::REPEAT);
  }
  // The names are the sampler parameters of the materials and also choose the default texture, so
  // a null entry still fills a declared sampler.
  const std::pair<const char*, const kvrfTexture_*> textures[] = {
      {"BaseColor", m.color_texture},
      {"Opacity", m.opacity_texture},
      {"Normal", m.normal_texture},
      {"Metallic", m.metallic_texture},
      {"Roughness", m.roughness_texture},
      {"Occlusion", m.occlusion_texture},
      {"ORM", m.orm_texture},
      {"Emissive", m.emissive_texture},
      {"Reflection", m.reflection_texture},
  };
  for (const auto& [name, texture] : textures) {
    if (!has(name, K::kSampler)) continue;
    // A texture without an engine texture (refused, or KTX not yet uploaded) samples the default.
    const filament::Texture* engine_texture = texture && texture->engine_texture()
                                                  ? texture->engine_texture()
                                                  : library_->DefaultTextureFor(name);
    instance->setParameter(name, engine_texture, sampler);
  }

  // These geom types show both faces; others keep the material's own culling mode. This is why the
  // geom type is part of the key.
  if (geom_type == 0 || geom_type == 108) {
    instance->setCullingMode(filament::MaterialInstance::CullingMode::NONE);
  }
  return instance;
}

}  // namespace kinevo
