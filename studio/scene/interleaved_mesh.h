// Interleaved triangle meshes of flexes and skins before they reach the engine: one zero-filled
// vertex array of position, tangent frame and optional texture coordinates per vertex, with the
// mesh configuration and upload record that describe it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "studio/render/render_types.h"
#include "studio/render/renderer.h"

namespace kinevo {

class RenderContext;

struct InterleavedMeshData {
  kvrfMeshConfig_ config{};
  kvrfMeshData_ data{};
  // Owned here until the upload takes it; the upload's release callback frees it.
  std::unique_ptr<uint8_t[]> vertices;
  int32_t floats_per_vertex = 0;  // 7 without texture coordinates, 9 with them
  int64_t vertex_count = 0;

  // Lays out `vertex_count` vertices, zero-filled, with `max_indices` indices of 32 bits.
  void Allocate(int64_t vertex_count, int64_t max_indices, bool texture_coordinates);
  float* Vertex(int64_t i) {
    return reinterpret_cast<float*>(vertices.get()) + i * floats_per_vertex;
  }
  const float* Vertex(int64_t i) const {
    return reinterpret_cast<const float*>(vertices.get()) + i * floats_per_vertex;
  }
  // Widens the bounds of the upload by one written position.
  void ExtendBounds(const float position[3]);
};

// Creates the mesh on the context's engine and uploads the data; the vertex array goes to the
// engine without a copy and is freed once the engine has consumed it.
MeshPtr UploadInterleavedMesh(RenderContext* context, InterleavedMeshData&& mesh);

}  // namespace kinevo
