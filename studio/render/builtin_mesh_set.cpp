#include "studio/render/builtin_mesh_set.h"

namespace kinevo {

BuiltinMeshSet::BuiltinMeshSet(filament::Engine* engine, int32_t nstack, int32_t nslice,
                               int32_t nquad) {
  // Each member goes into its slot as soon as it exists: when a later one fails, the slots release
  // the members built so far (last slot first) as the exception leaves the constructor.
  Slot(BuiltinMesh::LINE) = MakeBuiltinMesh<LineBuilder>(engine);
  Slot(BuiltinMesh::PLANE) = MakeBuiltinMesh<PlaneBuilder>(engine, nquad);
  Slot(BuiltinMesh::HAZE) = MakeBuiltinMesh<HazeBuilder>(engine, nslice);
  Slot(BuiltinMesh::TRIANGLE) = MakeBuiltinMesh<TriangleBuilder>(engine);
  Slot(BuiltinMesh::BOX) = MakeBuiltinMesh<BoxBuilder>(engine, nquad);
  Slot(BuiltinMesh::LINE_BOX) = MakeBuiltinMesh<LineBoxBuilder>(engine);
  Slot(BuiltinMesh::SPHERE) = MakeBuiltinMesh<SphereBuilder>(engine, nstack, nslice);
  Slot(BuiltinMesh::TUBE) = MakeBuiltinMesh<TubeBuilder>(engine, nstack, nslice);
  Slot(BuiltinMesh::DISK) = MakeBuiltinMesh<DiskBuilder>(engine, nslice, nquad);
  Slot(BuiltinMesh::DOME_V_FLIPPED) = MakeBuiltinMesh<DomeBuilder>(engine, nstack, nslice, false, true);
  Slot(BuiltinMesh::DOME_U_FLIPPED) = MakeBuiltinMesh<DomeBuilder>(engine, nstack, nslice, true, false);
  Slot(BuiltinMesh::CONE) = MakeBuiltinMesh<ConeBuilder>(engine, nstack, nslice);
}

std::unique_ptr<Mesh>& BuiltinMeshSet::Slot(BuiltinMesh member) { return meshes_[int(member)]; }

Mesh* BuiltinMeshSet::mesh(int index) const {
  return index >= 0 && index < kCount ? meshes_[index].get() : nullptr;
}

}  // namespace kinevo
