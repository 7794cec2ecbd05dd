/*
 * Holds the table of parameters the instance cache may set and compares a parameter's name and
 * kind with what a compiled material declares. MaterialInstanceCache::CreateInstance asks
 * MatchParameter before it sets a value and skips the parameter unless the answer is kMatches.
 */
#include "studio/render/material_parameters.h"

#include <cstring>

#include <filament/Material.h>

namespace kinevo {

namespace {

// Names and kinds repeat those in MaterialInstanceCache::CreateInstance; a parameter added there
// needs an entry here too, or CacheParameters no longer lists it.
constexpr CacheParameter kCacheParameters[] = {
    {"BaseColorFactor", ParameterKind::kFloat4},
    {"HazeColor", ParameterKind::kFloat4},
    {"HazeRatio", ParameterKind::kFloat},
    {"SegmentationColor", ParameterKind::kFloat4},
    {"EmissiveFactor", ParameterKind::kFloat},
    {"SpecularFactor", ParameterKind::kFloat},
    {"GlossinessFactor", ParameterKind::kFloat},
    {"MetallicFactor", ParameterKind::kFloat},
    {"RoughnessFactor", ParameterKind::kFloat},
    {"UvScale", ParameterKind::kFloat3},
    {"UvOffset", ParameterKind::kFloat3},
    {"Reflectance", ParameterKind::kFloat},
    {"ReflectionNormal", ParameterKind::kFloat3},
    {"ReflectionViewProj", ParameterKind::kMat4},
    {"BaseColor", ParameterKind::kSampler},
    {"Opacity", ParameterKind::kSampler},
    {"Normal", ParameterKind::kSampler},
    {"Metallic", ParameterKind::kSampler},
    {"Roughness", ParameterKind::kSampler},
    {"Occlusion", ParameterKind::kSampler},
    {"ORM", ParameterKind::kSampler},
    {"Emissive", ParameterKind::kSampler},
    {"Reflection", ParameterKind::kSampler},
};

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const CacheParameter> CacheParameters() {
  return kCacheParameters;
}

ParameterMatch MatchParameter(const filament::Material* material, const char* name,
                              ParameterKind kind) {
  if (!material || !material->hasParameter(name)) return ParameterMatch::kAbsent;
  std::vector<filament::Material::ParameterInfo> infos(material->getParameterCount());
  // getParameters returns how many entries it wrote, so the list is cut to those.
  infos.resize(material->getParameters(infos.data(), infos.size()));
  for (const auto& info : infos) {
    if (std::strcmp(info.name, name) != 0) continue;
    // Any sampler type is accepted; only the fact of being a sampler is checked.
    if (kind == ParameterKind::kSampler) {
      return info.isSampler ? ParameterMatch::kMatches : ParameterMatch::kWrongType;
    }
    // An array is refused even if its element type fits, since the cache sets single values.
    if (info.isSampler || info.isSubpass || info.count > 1) return ParameterMatch::kWrongType;
    using T = filament::Material::ParameterType;
    // kMat4 is the fall-through case, so a new kind needs its own branch or it would be compared
    // with MAT4.
    const T expected = kind == ParameterKind::kFloat    ? T::FLOAT
                       : kind == ParameterKind::kFloat3 ? T::FLOAT3
                       : kind == ParameterKind::kFloat4 ? T::FLOAT4
                                                        : T::MAT4;
    return info.type == expected ? ParameterMatch::kMatches : ParameterMatch::kWrongType;
  }
  return ParameterMatch::kAbsent;
}

}  // namespace kinevo
