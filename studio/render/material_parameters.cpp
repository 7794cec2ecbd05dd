#include "studio/render/material_parameters.h"

#include <cstring>

#include <filament/Material.h>

namespace kinevo {

const std::vector<CacheParameter>& CacheParameters() {
  using K = ParameterKind;
  static const std::vector<CacheParameter> parameters = {
      {"BaseColorFactor", K::kFloat4},
      {"HazeColor", K::kFloat4},
      {"HazeRatio", K::kFloat},
      {"SegmentationColor", K::kFloat4},
      {"EmissiveFactor", K::kFloat},
      {"SpecularFactor", K::kFloat},
      {"GlossinessFactor", K::kFloat},
      {"MetallicFactor", K::kFloat},
      {"RoughnessFactor", K::kFloat},
      {"UvScale", K::kFloat3},
      {"UvOffset", K::kFloat3},
      {"Reflectance", K::kFloat},
      {"ReflectionNormal", K::kFloat3},
      {"ReflectionViewProj", K::kMat4},
      {"BaseColor", K::kSampler},
      {"Opacity", K::kSampler},
      {"Normal", K::kSampler},
      {"Metallic", K::kSampler},
      {"Roughness", K::kSampler},
      {"Occlusion", K::kSampler},
      {"ORM", K::kSampler},
      {"Emissive", K::kSampler},
      {"Reflection", K::kSampler},
  };
  return parameters;
}

ParameterMatch MatchParameter(const filament::Material* material, const char* name,
                              ParameterKind kind) {
  if (!material || !material->hasParameter(name)) return ParameterMatch::kAbsent;
  std::vector<filament::Material::ParameterInfo> infos(material->getParameterCount());
  infos.resize(material->getParameters(infos.data(), infos.size()));
  for (const auto& info : infos) {
    if (std::strcmp(info.name, name) != 0) continue;
    if (kind == ParameterKind::kSampler) {
      return info.isSampler ? ParameterMatch::kMatches : ParameterMatch::kWrongType;
    }
    if (info.isSampler || info.isSubpass || info.count > 1) return ParameterMatch::kWrongType;
    using T = filament::Material::ParameterType;
    const T expected = kind == ParameterKind::kFloat    ? T::FLOAT
                       : kind == ParameterKind::kFloat3 ? T::FLOAT3
                       : kind == ParameterKind::kFloat4 ? T::FLOAT4
                                                        : T::MAT4;
    return info.type == expected ? ParameterMatch::kMatches : ParameterMatch::kWrongType;
  }
  return ParameterMatch::kAbsent;
}

}  // namespace kinevo
