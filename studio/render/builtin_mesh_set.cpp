#include "studio/render/builtin_mesh_set.h"

namespace kinevo {

BuiltinMeshSet::BuiltinMeshSet(filament::Engine* engine, int32_t nstack, int32_t nslice,
                               int32_t nquad) {
  try {
    Build(engine, nstack, nslice, nquad);
  } catch (...) {
    ReleaseMembers();  // the members built so far, before the failure leaves the constructor
    throw;
  }
}

BuiltinMeshSet::~BuiltinMeshSet() { ReleaseMembers(); }

void BuiltinMeshSet::Build(filament::Engine* engine, int32_t nstack, int32_t nslice,
                           int32_t nquad) {
  // Each member goes into its slot as soon as it exists, so a failure knows what to release.
  meshes_[0] = MakeBuiltinMesh<LineBuilder>(engine);
  meshes_[2] = MakeBuiltinMesh<PlaneBuilder>(engine, nquad);
  meshes_[3] = MakeBuiltinMesh<HazeBuilder>(engine, nslice);
  meshes_[4] = MakeBuiltinMesh<TriangleBuilder>(engine);
  meshes_[5] = MakeBuiltinMesh<BoxBuilder>(engine, nquad);
  meshes_[1] = MakeBuiltinMesh<LineBoxBuilder>(engine);
  meshes_[6] = MakeBuiltinMesh<SphereBuilder>(engine, nstack, nslice);
  meshes_[11] = MakeBuiltinMesh<TubeBuilder>(engine, nstack, nslice);
  meshes_[8] = MakeBuiltinMesh<DiskBuilder>(engine, nslice, nquad);
  meshes_[9] = MakeBuiltinMesh<DomeBuilder>(engine, nstack, nslice, false, true);
  meshes_[10] = MakeBuiltinMesh<DomeBuilder>(engine, nstack, nslice, true, false);
  meshes_[7] = MakeBuiltinMesh<ConeBuilder>(engine, nstack, nslice);
}

void BuiltinMeshSet::ReleaseMembers() {
  for (int i = kCount - 1; i >= 0; --i) meshes_[i].reset();
}

Mesh* BuiltinMeshSet::mesh(int index) const {
  return index >= 0 && index < kCount ? meshes_[index].get() : nullptr;
}

}  // namespace kinevo
