// The parameters the material-instance cache sets, with the type each must be declared with. The
// engine writes a value into the parameter's slot whatever its declared type, so a value is only
// set where the material declares that name with that type.
#pragma once

#include <span>

namespace filament {
class Material;
}

namespace kinevo {

enum class ParameterMatch { kAbsent, kMatches, kWrongType };

enum class ParameterKind { kFloat, kFloat3, kFloat4, kMat4, kSampler };

struct CacheParameter {
  const char* name;
  ParameterKind kind;
};

// Every parameter the cache may set.
std::span<const CacheParameter> CacheParameters();

ParameterMatch MatchParameter(const filament::Material* material, const char* name,
                              ParameterKind kind);

}  // namespace kinevo
