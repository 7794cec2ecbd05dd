// The twelve generated unit meshes of one tessellation triple (nstack, nslice, nquad), addressed
// by member (BuiltinMesh) or by its index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "studio/render/builtin/builtin_builders.h"
#include "studio/render/builtin_mesh.h"
#include "studio/render/mesh.h"

namespace filament {
class Engine;
}

namespace kinevo {

// Builds a builder's arrays and turns them into a mesh. The arrays reach the engine without a
// copy; the builder is deleted once the engine has released them.
template <typename Builder, typename... Args>
std::unique_ptr<Mesh> MakeBuiltinMesh(filament::Engine* engine, Args&&... args) {
  auto builder = std::make_unique<Builder>(std::forward<Args>(args)...);
  kvrfMeshConfig_ config =
      BuiltinMeshConfig(int64_t(builder->positions.size()), int64_t(builder->index_count()),
                        !builder->uvs.empty(), builder->primitive_type);
  config.index_type = builder->index_type();  // the width its indices were built in

  kvrfMeshData_ data{};
  data.num_vertices = config.max_vertices;
  data.vertex_data[0] = builder->positions.data();
  data.vertex_data[1] = builder->tangents.data();
  if (!builder->uvs.empty()) data.vertex_data[2] = builder->uvs.data();
  data.num_indices = config.max_indices;
  data.indices = builder->index_type() == INDEX_TYPE_U32
                     ? static_cast<const void*>(builder->wide_indices.data())
                     : static_cast<const void*>(builder->indices.data());
  data.compute_bounds = false;
  for (int c = 0; c < 3; ++c) {
    data.bounds_min[c] = builder->bounds_min[c];
    data.bounds_max[c] = builder->bounds_max[c];
  }
  data.release = &ReleaseBuiltinBuilder;

  auto mesh = std::make_unique<Mesh>(engine, config);
  data.user_data = builder.release();  // from here on the upload owns the builder
  mesh->Upload(data);
  return mesh;
}

class BuiltinMeshSet {
 public:
  static constexpr int kCount = kBuiltinMeshCount;

  BuiltinMeshSet(filament::Engine* engine, int32_t nstack, int32_t nslice, int32_t nquad);
  ~BuiltinMeshSet() = default;  // members go last slot first
  BuiltinMeshSet(const BuiltinMeshSet&) = delete;
  BuiltinMeshSet& operator=(const BuiltinMeshSet&) = delete;

  // The member at `index`; null outside 0 to 11.
  Mesh* mesh(int index) const;
  Mesh* mesh(BuiltinMesh member) const { return mesh(int(member)); }

 private:
  std::unique_ptr<Mesh>& Slot(BuiltinMesh member);

  std::array<std::unique_ptr<Mesh>, kCount> meshes_;
};

}  // namespace kinevo
