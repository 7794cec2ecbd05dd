// Owning pointer of a renderer mesh made by the model scene: releasing it destroys the mesh and
// its engine buffers through the renderer's own deleter.
#pragma once

#include <memory>

#include "studio/render/mesh.h"

namespace kinevo {

struct MeshDeleter {
  void operator()(Mesh* mesh) const { kvrf_destroyMesh(mesh); }
};
using MeshPtr = std::unique_ptr<Mesh, MeshDeleter>;

}  // namespace kinevo
