// The byte copies behind Python-made texture and mesh data, and their uploads. A copy is counted:
// the data struct holds one reference and every upload that may still read it holds another,
// dropped by the renderer's release callback. Freeing or replacing the data from Python therefore
// never takes bytes away from an upload in flight. No Python here: errors are C++ exceptions
// (std::invalid_argument for a bad argument), which the bindings turn into ValueError.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "studio/render/render_types.h"

namespace kinevo {
class Mesh;
}  // namespace kinevo

namespace kinevo::python {

// One counted byte block. Made with one reference; the last Release frees it.
class ByteBlock {
 public:
  static ByteBlock* Copy(const void* bytes, uint64_t size);
  void Retain() { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  const uint8_t* data() const { return bytes_.get(); }
  uint64_t size() const { return size_; }

 private:
  ByteBlock(std::unique_ptr<uint8_t[]> bytes, uint64_t size)
      : bytes_(std::move(bytes)), size_(size) {}
  std::atomic<int32_t> references_{1};
  std::unique_ptr<uint8_t[]> bytes_;
  uint64_t size_;
};

// Bytes of one vertex of a layout: the sum over its first `num_attributes` attributes.
int64_t VertexSize(const kvrfMeshConfig_& config);
// Bytes of one index: 2 for INDEX_TYPE_U16, 4 for every other value.
int64_t IndexSize(int32_t index_type);

// TextureData. A Python-made struct keeps its block in `user_data` and leaves `release` null.
// Freeing it leaves it empty, as new; it may be freed any number of times.
void SetTextureImage(kvrfTextureData_& data, const void* bytes, uint64_t size);
void FreeTextureData(kvrfTextureData_& data);

// MeshData. The vertex block, the index block and the layout they were made for hang off
// `user_data`. Each setter first drops the previous copy of its kind, also when it then refuses
// the new bytes. Freeing it leaves it without vertices and indices; it may be freed any number of
// times.
void SetMeshVertices(kvrfMeshData_& data, const kvrfMeshConfig_& config, const void* bytes,
                     uint64_t size);
void SetMeshIndices(kvrfMeshData_& data, const kvrfMeshConfig_& config, const void* bytes,
                    uint64_t size);
void FreeMeshData(kvrfMeshData_& data);

// Uploads that keep the struct's bytes alive until the renderer lets go of them. Empty (or
// freed) data is the renderer's to judge: a texture uploads nothing. So are vertex and index
// counts that differ from the mesh's: the renderer reports them and reads no more than the data
// holds. The mesh upload refuses data laid out otherwise than the mesh (its attributes, their
// interleaving, the index width), which the renderer would read past, naming what differs.
void UploadTextureData(kvrfTexture_& texture, const kvrfTextureData_& data);
void UploadMeshData(Mesh& mesh, const kvrfMeshData_& data);

}  // namespace kinevo::python

// The Python objects own their structs through unique pointers; deleting a struct releases the
// copies it still holds, so an object collected without `free` does not leak them.
template <>
struct std::default_delete<kvrfTextureData_> {
  void operator()(kvrfTextureData_* data) const {
    kinevo::python::FreeTextureData(*data);
    delete data;
  }
};
template <>
struct std::default_delete<kvrfMeshData_> {
  void operator()(kvrfMeshData_* data) const {
    kinevo::python::FreeMeshData(*data);
    delete data;
  }
};
