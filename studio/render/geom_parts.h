// The parts a renderable draws for an engine geom type (members of the built-in mesh set) and the
// transforms that place each part of the shapes made of several members: capsules, cylinders and
// the three arrows.
#pragma once

#include <cstdint>
#include <span>

#include <math/mat4.h>

#include "studio/render/builtin_mesh.h"
#include "studio/render/renderable.h"

namespace kinevo {

// Built-in set members of a geom type, in part order; empty for a type with no built-in picture.
std::span<const BuiltinMesh> GeomPartMembers(int32_t geom_type);

// Whether the type places its parts one by one (otherwise every part gets pose x size).
bool HasGeomPartTransform(int32_t geom_type);

// Transform of part `part` of a capsule (3), cylinder (5), arrow (100), arrow1 (101) or arrow2
// (102). An index the shape does not have is reported and gets pose x size.
filament::math::mat4f GeomPartTransform(int32_t geom_type, int part, const Renderable::Trs& trs);

}  // namespace kinevo
