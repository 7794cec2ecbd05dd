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
  kvrfMeshConfig_ vertex_layout{};
  int64_t index_size = 0;
  int64_t max_indices = 0;
};

// The references one mesh upload holds until the renderer lets go of it.
struct MeshUploadHold {
  ByteBlock* vertices;
  ByteBlock* indices;
};

void ReleaseBlock(void* block) {
  static_cast<ByteBlock*>(block)->Release();
}

void ReleaseMeshHold(void* user) {
  auto* hold = static_cast<MeshUploadHold*>(user);
  if (hold->vertices) hold->vertices->Release();
  if (hold->indices) hold->indices->Release();
  delete hold;
}

ByteBlock* TextureBlock(const kvrfTextureData_& data) {
  if (data.release) return nullptr;
  return static_cast<ByteBlock*>(data.user_data);
}

MeshBlocks* BlocksOf(const kvrfMeshData_& data) {
  if (data.release) return nullptr;
  return static_cast<MeshBlocks*>(data.user_data);
}

MeshBlocks& EnsureBlocks(kvrfMeshData_& data) {
  if (!BlocksOf(data)) {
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
  data.num_vertices = 0;
  for (const void*& p : data.vertex_data) p = nullptr;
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
  if (count < 0 || __builtin_mul_overflow(count, element_size, &product)) {
    throw std::invalid_argument(std::string("Invalid ") + count_name + ": " +
                                std::to_string(count));
  }
  return static_cast<uint64_t>(product);
}

bool SameVertexLayout(const kvrfMeshConfig_& a, const kvrfMeshConfig_& b) {
  if (a.num_attributes != b.num_attributes || a.interleaved != b.interleaved ||
      a.max_vertices != b.max_vertices) {
    return false;
  }
  for (int32_t i = 0; i < a.num_attributes; ++i) {
    if (a.attributes[i].usage != b.attributes[i].usage ||
        a.attributes[i].type != b.attributes[i].type) {
      return false;
    }
  }
  return true;
}

}  // namespace

ByteBlock* ByteBlock::Copy(const void* bytes, uint64_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), bytes, size);
  return new ByteBlock(std::move(copy), size);
}

void ByteBlock::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int64_t VertexSize(const kvrfMeshConfig_& config) {
  int64_t size = 0;
  for (int32_t i = 0; i < config.num_attributes && i < kvrMaxVertexAttributes; ++i) {
    size += kvrVertexAttributeTypeSize(config.attributes[i].type);
  }
  return size;
}

int64_t IndexSize(int32_t index_type) {
  return index_type == INDEX_TYPE_U16 ? 2 : 4;
}

void SetTextureImage(kvrfTextureData_& data, const void* bytes, uint64_t size) {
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
  if (n < 0 || n > kvrMaxVertexAttributes) {
    throw std::invalid_argument("Invalid num_attributes: " + std::to_string(n));
  }
  DropVertices(data);
  if (size == 0) return;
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
  blocks.max_indices = config.max_indices;
  data.indices = blocks.indices->data();
  data.num_indices = config.max_indices;
}

void FreeMeshData(kvrfMeshData_& data) {
  DropVertices(data);
  DropIndices(data);
}

void UploadTextureData(kvrfTexture_& texture, const kvrfTextureData_& data) {
  kvrfTextureData_ upload = data;
  if (ByteBlock* block = TextureBlock(data)) {
    block->Retain();
    upload.release = &ReleaseBlock;
    upload.user_data = block;
  }
  texture.Upload(upload);
}

void UploadMeshData(Mesh& mesh, const kvrfMeshData_& data) {
  kvrfMeshData_ upload = data;
  if (MeshBlocks* blocks = BlocksOf(data)) {
    const kvrfMeshConfig_& own = mesh.config();
    if (blocks->vertices && !SameVertexLayout(blocks->vertex_layout, own)) {
      throw std::invalid_argument("Vertex data was laid out for another mesh configuration.");
    }
    if (blocks->indices && (blocks->index_size != IndexSize(own.index_type) ||
                            blocks->max_indices != own.max_indices)) {
      throw std::invalid_argument("Index data was laid out for another mesh configuration.");
    }
    if (blocks->vertices) blocks->vertices->Retain();
    if (blocks->indices) blocks->indices->Retain();
    upload.release = &ReleaseMeshHold;
    upload.user_data = new MeshUploadHold{blocks->vertices, blocks->indices};
  }
  mesh.Upload(upload);
}

}  // namespace kinevo::python
