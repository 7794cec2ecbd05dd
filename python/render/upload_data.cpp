/*
 * Copies bytes into counted blocks, points the engine's texture and mesh structs into them, and
 * hands those structs to uploads. A setter drops the old block, compares the size with what the
 * config implies, then copies and fills in the pointers. An upload works on a shallow copy of the
 * struct, in which it places a release callback and its own references, and leaves the caller's
 * struct unchanged. Throughout, a null `release` is the sign that `user_data` may be read as a
 * block or record of this code, so the two fields must be kept in step.
 */
#include "python/render/upload_data.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "studio/render/mesh.h"
#include "studio/render/texture.h"

namespace kinevo::python {

namespace {

// What a Python-made MeshData holds: its two blocks and the layout they were made for.
struct MeshBlocks {
  ByteBlock* vertices = nullptr;
  ByteBlock* indices = nullptr;
  // A copy, since the caller may edit its config after setting the vertices. It has meaning just
  // while `vertices` is set, as `index_size` has for `indices`.
  kvrfMeshConfig_ vertex_layout{};
  int64_t index_size = 0;
};

// The references one mesh upload holds until the renderer lets go of it.
struct MeshUploadHold {
  // Either may be null, when the data has vertices or indices alone.
  ByteBlock* vertices;
  ByteBlock* indices;
};

// For textures `user_data` is the block itself, so no separate hold has to be deleted.
void ReleaseBlock(void* block) {
  static_cast<ByteBlock*>(block)->Release();
}

// Must run once for each hold, as it also deletes it. The hold has its own block pointers because
// the MeshBlocks record can be deleted while the upload is still in use.
void ReleaseMeshHold(void* user) {
  auto* hold = static_cast<MeshUploadHold*>(user);
  if (hold->vertices) hold->vertices->Release();
  if (hold->indices) hold->indices->Release();
  delete hold;
}

ByteBlock* TextureBlock(const kvrfTextureData_& data) {
  // With a callback set, `user_data` belongs to that callback and may be of another type, so it
  // must not be cast.
  if (data.release) return nullptr;
  return static_cast<ByteBlock*>(data.user_data);
}

MeshBlocks* BlocksOf(const kvrfMeshData_& data) {
  if (data.release) return nullptr;
  return static_cast<MeshBlocks*>(data.user_data);
}

MeshBlocks& EnsureBlocks(kvrfMeshData_& data) {
  if (!BlocksOf(data)) {
    // BlocksOf returns null while `release` is set, and its result is dereferenced below, so both
    // fields are written here.
    data.release = nullptr;
    data.user_data = new MeshBlocks;
  }
  return *BlocksOf(data);
}

// Frees the record once it holds neither block.
void DropEmptyBlocks(kvrfMeshData_& data) {
  MeshBlocks* blocks = BlocksOf(data);
  if (blocks && !blocks->vertices && !blocks->indices) {
    delete blocks;
    data.user_data = nullptr;
  }
}

void DropVertices(kvrfMeshData_& data) {
  if (MeshBlocks* blocks = BlocksOf(data); blocks && blocks->vertices) {
    blocks->vertices->Release();
    blocks->vertices = nullptr;
  }
  // Cleared even when there was no block, so that no count or pointer survives from earlier
  // contents.
  data.num_vertices = 0;
  // By reference, so that the struct's own array elements are nulled.
  for (const void*& p : data.vertex_data) p = nullptr;
  // Has to follow the nulling of the block pointer, or the record would still seem in use and be
  // kept.
  DropEmptyBlocks(data);
}

void DropIndices(kvrfMeshData_& data) {
  if (MeshBlocks* blocks = BlocksOf(data); blocks && blocks->indices) {
    blocks->indices->Release();
    blocks->indices = nullptr;
  }
  data.num_indices = 0;
  data.indices = nullptr;
  DropEmptyBlocks(data);
}

// count x element size in bytes, or an error naming the count when it is negative or the
// product does not fit in 64 bits.
uint64_t ExpectedBytes(int64_t count, int64_t element_size, const char* count_name) {
  int64_t product = 0;
  // The sign test runs first, so with element sizes of 0 or more the product is not negative and
  // the cast below keeps its value.
  if (count < 0 || __builtin_mul_overflow(count, element_size, &product)) {
    throw std::invalid_argument(std::string("Invalid ") + count_name + ": " +
                                std::to_string(count));
  }
  return static_cast<uint64_t>(product);
}

std::string UsageText(kvrVertexAttributeUsage_ usage) {
  switch (usage) {
    case VERTEX_ATTRIBUTE_USAGE_POSITION:
      return "position";
    case VERTEX_ATTRIBUTE_USAGE_NORMAL:
      return "normal";
    case VERTEX_ATTRIBUTE_USAGE_TANGENTS:
      return "tangents";
    case VERTEX_ATTRIBUTE_USAGE_UV:
      return "uv";
    case VERTEX_ATTRIBUTE_USAGE_COLOR:
      return "color";
  }
  // Reached for values outside the named ones, which are shown by number.
  return "usage " + std::to_string(int(usage));
}

std::string TypeText(kvrVertexAttributeType_ type) {
  switch (type) {
    case VERTEX_ATTRIBUTE_TYPE_FLOAT2:
      return "float2";
    case VERTEX_ATTRIBUTE_TYPE_FLOAT3:
      return "float3";
    case VERTEX_ATTRIBUTE_TYPE_FLOAT4:
      return "float4";
    case VERTEX_ATTRIBUTE_TYPE_UBYTE4:
      return "ubyte4";
  }
  return "type " + std::to_string(int(type));
}

std::string AttributeText(const kvrVertexAttribute_& a) {
  return UsageText(a.usage) + ", " + TypeText(a.type);
}

// What, beside the vertex count, differs between the layout vertex data was made for and the
// mesh's own; empty when nothing does. The mesh would read such data with another stride or at
// other offsets than it was written with, past its end.
std::string VertexLayoutDifference(const kvrfMeshConfig_& data, const kvrfMeshConfig_& mesh) {
  if (data.interleaved != mesh.interleaved) {
    return data.interleaved ? "Vertex data is interleaved; the mesh's vertices are not."
                            : "Vertex data is not interleaved; the mesh's vertices are.";
  }
  // Equal counts are needed before the loop, which indexes both arrays by the data's count.
  if (data.num_attributes != mesh.num_attributes) {
    return "Vertex data has " + std::to_string(data.num_attributes) + " attributes; the mesh has " +
           std::to_string(mesh.num_attributes) + ".";
  }
  for (int32_t i = 0; i < data.num_attributes; ++i) {
    const kvrVertexAttribute_& a = data.attributes[i];
    const kvrVertexAttribute_& b = mesh.attributes[i];
    // Position by position: the same attributes in another order count as different, because the
    // order sets the offsets.
    if (a.usage != b.usage || a.type != b.type) {
      return "Vertex attribute " + std::to_string(i) + " of the data is " + AttributeText(a) +
             "; the mesh's is " + AttributeText(b) + ".";
    }
  }
  return {};
}

std::string IndexWidthText(int64_t index_size) {
  return std::to_string(index_size * 8) + "-bit";
}

}  // namespace

ByteBlock* ByteBlock::Copy(const void* bytes, uint64_t size) {
  // Owned by a unique_ptr until the block takes it over, so the bytes are freed if creating the
  // block throws. The caller receives the block's one reference.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), bytes, size);
  return new ByteBlock(std::move(copy), size);
}

void ByteBlock::Release() {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes other threads' use of the block finish before it is deleted.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int64_t VertexSize(const kvrfMeshConfig_& config) {
  int64_t size = 0;
  // Also bounded by the array's size, so a config with too large a count is not read past its end.
  for (int32_t i = 0; i < config.num_attributes && i < kvrMaxVertexAttributes; ++i) {
    size += kvrVertexAttributeTypeSize(config.attributes[i].type);
  }
  return size;
}

int64_t IndexSize(int32_t index_type) {
  return index_type == INDEX_TYPE_U16 ? 2 : 4;
}

void SetTextureImage(kvrfTextureData_& data, const void* bytes, uint64_t size) {
  // The old block may be gone before the new bytes are copied, so `bytes` must not point into it.
  // Size 0 just empties the struct.
  FreeTextureData(data);
  if (size == 0) return;
  ByteBlock* block = ByteBlock::Copy(bytes, size);
  data.data = block->data();
  data.size = size;
  data.release = nullptr;
  data.user_data = block;
}

void FreeTextureData(kvrfTextureData_& data) {
  if (ByteBlock* block = TextureBlock(data)) block->Release();
  data.data = nullptr;
  data.size = 0;
  data.user_data = nullptr;
}

void SetMeshVertices(kvrfMeshData_& data, const kvrfMeshConfig_& config, const void* bytes,
                     uint64_t size) {
  const int32_t n = config.num_attributes;
  // Tested before anything is dropped: a bad attribute count leaves the previous vertices in
  // place, while a wrong size below does not.
  if (n < 0 || n > kvrMaxVertexAttributes) {
    throw std::invalid_argument("Invalid num_attributes: " + std::to_string(n));
  }
  DropVertices(data);
  if (size == 0) return;
  // With 3 vertices and attributes of 12 and 8 bytes, a vertex takes 20 bytes and 60 are expected.
  const uint64_t expected = ExpectedBytes(config.max_vertices, VertexSize(config), "max_vertices");
  if (size != expected) {
    throw std::invalid_argument("Expected " + std::to_string(expected) +
                                " bytes for vertices, but got " + std::to_string(size));
  }
  MeshBlocks& blocks = EnsureBlocks(data);
  blocks.vertices = ByteBlock::Copy(bytes, size);
  blocks.vertex_layout = config;
  data.num_vertices = config.max_vertices;
  uint64_t offset = 0;
  for (int32_t i = 0; i < n; ++i) {
    data.vertex_data[i] = blocks.vertices->data() + offset;
    const uint64_t attribute = uint64_t(kvrVertexAttributeTypeSize(config.attributes[i].type));
    // Interleaved, the next attribute starts after one element; otherwise after a whole array of
    // them. For 3 vertices with 12 and 8 bytes, the second pointer is at offset 12 or at 36.
    offset += config.interleaved ? attribute : attribute * uint64_t(config.max_vertices);
  }
}

void SetMeshIndices(kvrfMeshData_& data, const kvrfMeshConfig_& config, const void* bytes,
                    uint64_t size) {
  DropIndices(data);
  if (size == 0) return;
  const int64_t index_size = IndexSize(config.index_type);
  const uint64_t expected = ExpectedBytes(config.max_indices, index_size, "max_indices");
  if (size != expected) {
    throw std::invalid_argument("Expected " + std::to_string(expected) +
                                " bytes for indices, but got " + std::to_string(size));
  }
  MeshBlocks& blocks = EnsureBlocks(data);
  blocks.indices = ByteBlock::Copy(bytes, size);
  blocks.index_size = index_size;
  data.indices = blocks.indices->data();
  data.num_indices = config.max_indices;
}

void FreeMeshData(kvrfMeshData_& data) {
  DropVertices(data);
  DropIndices(data);
}

void UploadTextureData(kvrfTexture_& texture, const kvrfTextureData_& data) {
  kvrfTextureData_ upload = data;
  // Data without a block of its own goes on unchanged, with whatever callback it carries.
  if (ByteBlock* block = TextureBlock(data)) {
    // The reference is taken before Upload, so the callback may run at any time from then on.
    block->Retain();
    upload.release = &ReleaseBlock;
    upload.user_data = block;
  }
  texture.Upload(upload);
}

void UploadMeshData(Mesh& mesh, const kvrfMeshData_& data) {
  kvrfMeshData_ upload = data;
  if (MeshBlocks* blocks = BlocksOf(data)) {
    // Counts that differ from the mesh's are the renderer's to report: it reads no more than
    // the data holds. Another layout it cannot tell from the counts alone.
    const kvrfMeshConfig_& own = mesh.config();
    if (blocks->vertices) {
      // The layout tests come before the Retain calls, so a refusal leaves no reference behind.
      if (const std::string difference = VertexLayoutDifference(blocks->vertex_layout, own);
          !difference.empty()) {
        throw std::invalid_argument(difference);
      }
    }
    // Widths are compared rather than index types, because the width decides how the bytes are
    // read.
    if (blocks->indices && blocks->index_size != IndexSize(own.index_type)) {
      throw std::invalid_argument("Index data has " + IndexWidthText(blocks->index_size) +
                                  " indices; the mesh's are " +
                                  IndexWidthText(IndexSize(own.index_type)) + ".");
    }
    if (blocks->vertices) blocks->vertices->Retain();
    if (blocks->indices) blocks->indices->Retain();
    upload.release = &ReleaseMeshHold;
    upload.user_data = new MeshUploadHold{blocks->vertices, blocks->indices};
  }
  mesh.Upload(upload);
}

}  // namespace kinevo::python
