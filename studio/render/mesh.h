// Vertex and index storage of the renderer: one vertex buffer, one index buffer and, for
// triangle meshes, a line index buffer that draws the same triangles as a wireframe. The layout
// is fixed at creation; uploads replace the contents without copying the caller's arrays.
#pragma once

#include <cstdint>

#include "studio/render/engine_ptr.h"
#include "studio/render/releaser.h"
#include "studio/render/render_types.h"
#include "studio/render/renderer.h"

namespace filament {
class Engine;
class IndexBuffer;
class VertexBuffer;
}  // namespace filament

namespace kinevo {

class Mesh {
 public:
  Mesh(filament::Engine* engine, const kvrfMeshConfig_& config);
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Replaces vertices, indices and bounds. The caller's release callback runs exactly once, after
  // the engine has let go of every array of this upload.
  void Upload(const kvrfMeshData_& data);

  const kvrfMeshConfig_& config() const { return config_; }
  // Null when the configuration was refused (the refusal has been reported).
  filament::VertexBuffer* vertex_buffer() const { return vertex_buffer_.get(); }
  filament::IndexBuffer* index_buffer() const { return index_buffer_.get(); }
  filament::IndexBuffer* line_index_buffer() const { return line_index_buffer_.get(); }
  bool has_bounds() const { return has_bounds_; }
  // Counts the uploads that gave bounds: 0 until the first, then changed by each one.
  uint64_t bounds_version() const { return bounds_version_; }
  const float* bounds_center() const { return bounds_center_; }
  const float* bounds_half_extent() const { return bounds_half_extent_; }
  bool HasAttribute(kvrVertexAttributeUsage_ usage) const;

 private:
  bool CheckConfig() const;
  void CreateVertexBuffer();
  void CreateIndexBuffer();
  void UploadVertices(const kvrfMeshData_& data, Releaser::Callbacks* releaser);
  void UploadIndices(const kvrfMeshData_& data, Releaser::Callbacks* releaser);
  void UpdateBounds(const kvrfMeshData_& data);
  int32_t InterleavedStride() const;

  filament::Engine* engine_;
  kvrfMeshConfig_ config_;
  // In build order; the line indices are built by the first upload of triangles.
  EnginePtr<filament::VertexBuffer> vertex_buffer_;
  EnginePtr<filament::IndexBuffer> index_buffer_;
  EnginePtr<filament::IndexBuffer> line_index_buffer_;
  float bounds_center_[3] = {};
  float bounds_half_extent_[3] = {};
  bool has_bounds_ = false;
  uint64_t bounds_version_ = 0;
};

}  // namespace kinevo
