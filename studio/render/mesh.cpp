/*
 * Builds Filament vertex and index buffers from a mesh configuration and refills them on each
 * upload. The constructor validates the layout first and creates buffers only when it passes, so a
 * null vertex buffer marks a refused mesh and makes uploads stop early. An upload hands arrays to
 * the engine by pointer: each descriptor takes a reference on the upload's one releaser, and
 * arrays made along the way (tangent frames, identity indices, wireframe lines) are registered
 * there for deletion. Counts are clamped to the configured sizes, since the buffers keep the size
 * they were built with. Bounds are worked out last, on the CPU.
 */
#include "studio/render/mesh.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/VertexBuffer.h>
#include <kinevo/kv_log.h>

#include "studio/render/engine_owned.h"
#include "studio/render/filament_compat.h"
#include "studio/render/mesh_indices.h"
#include "studio/render/render_limits.h"
#include "studio/render/report.h"
#include "studio/render/tangent_frame.h"

namespace kinevo {

namespace {

using filament::VertexAttribute;
using AttributeType = filament::VertexBuffer::AttributeType;

// The engine may read the memory after the call that passes it has returned, so `data` must stay
// valid until OnBufferReleased is called for this descriptor.
filament::backend::BufferDescriptor Descriptor(const void* data, size_t size,
                                               Releaser::Callbacks* releaser) {
  releaser->Retain();
  return filament::backend::BufferDescriptor(data, size, &Releaser::OnBufferReleased, releaser);
}

// Normals and tangents share one slot because Filament takes a normal only as part of a
// tangent-frame quaternion. An unknown usage is reported and mapped to POSITION so that the
// builder still gets a valid enum.
VertexAttribute FilamentAttribute(kvrVertexAttributeUsage_ usage) {
  switch (usage) {
    case VERTEX_ATTRIBUTE_USAGE_POSITION:
      return VertexAttribute::POSITION;
    case VERTEX_ATTRIBUTE_USAGE_NORMAL:
    case VERTEX_ATTRIBUTE_USAGE_TANGENTS:
      return VertexAttribute::TANGENTS;
    case VERTEX_ATTRIBUTE_USAGE_UV:
      return VertexAttribute::UV0;
    case VERTEX_ATTRIBUTE_USAGE_COLOR:
      return VertexAttribute::COLOR;
  }
  ReportError("Unsupported vertex attribute usage: %d", static_cast<int>(usage));
  return VertexAttribute::POSITION;
}

// An unknown type is reported and declared as FLOAT3, again only to give the builder a valid enum.
AttributeType FilamentType(kvrVertexAttributeType_ type) {
  switch (type) {
    case VERTEX_ATTRIBUTE_TYPE_FLOAT2:
      return AttributeType::FLOAT2;
    case VERTEX_ATTRIBUTE_TYPE_FLOAT3:
      return AttributeType::FLOAT3;
    case VERTEX_ATTRIBUTE_TYPE_FLOAT4:
      return AttributeType::FLOAT4;
    case VERTEX_ATTRIBUTE_TYPE_UBYTE4:
      return AttributeType::UBYTE4;
  }
  ReportError("Unsupported vertex attribute type: %d", static_cast<int>(type));
  return AttributeType::FLOAT3;
}

// Bytes of one element; an unknown type is reported and counts 0.
int32_t CheckedTypeSize(kvrVertexAttributeType_ type) {
  const int32_t size = kvrVertexAttributeTypeSize(type);
  if (size == 0) ReportError("Unsupported vertex attribute type: %d", static_cast<int>(type));
  return size;
}

}  // namespace

// The configuration is copied, so later uploads are checked against the layout the buffers were
// built with, whatever the caller does with its own struct.
Mesh::Mesh(filament::Engine* engine, const kvrfMeshConfig_& config)
    : engine_(engine), config_(config) {
  // A refused layout builds no engine buffers: uploads then only run their release callback,
  // and renderables refuse the mesh instead of drawing from a half-built one.
  if (!CheckConfig()) return;
  CreateVertexBuffer();
  CreateIndexBuffer();
}

// Defaulted here because the header only forward-declares the Filament buffer types. Members are
// destroyed in reverse order of declaration, so the line indices go first and the vertex buffer
// last.
Mesh::~Mesh() = default;

// The count is clamped because this can still be called on a mesh whose num_attributes CheckConfig
// refused, and the loop must stay within the attribute array.
bool Mesh::HasAttribute(kvrVertexAttributeUsage_ usage) const {
  const int32_t n = std::clamp(config_.num_attributes, 0, kvrMaxVertexAttributes);
  for (int32_t i = 0; i < n; ++i) {
    if (config_.attributes[i].usage == usage) return true;
  }
  return false;
}

// Most problems only clear `ok`, so one run can report several of them. It returns at once for
// counts that are out of range, because the later checks loop over or calculate with them.
bool Mesh::CheckConfig() const {
  bool ok = true;
  if (config_.num_attributes < 0 || config_.num_attributes > kvrMaxVertexAttributes) {
    ReportError("Mesh has %d attributes; at most %d are supported.", config_.num_attributes,
                kvrMaxVertexAttributes);
    return false;
  }
  if (config_.max_vertices == 0) {
    ReportError("Mesh has no vertices.");
    ok = false;
  }
  // Zero indices are accepted: CreateIndexBuffer then builds nothing.
  if (config_.max_vertices < 0 || config_.max_indices < 0) {
    ReportError("Mesh vertex or index count out of range.");
    return false;
  }
  // A count or byte size past the engine's 32 bits would wrap into a buffer of another size.
  if (const std::string problem = MeshCapacityProblem(config_); !problem.empty()) {
    ReportError("%s", problem.c_str());
    return false;
  }
  // Positions must come first because UpdateBounds reads them through vertex_data[0].
  if (!HasAttribute(VERTEX_ATTRIBUTE_USAGE_POSITION)) {
    ReportError("Mesh has no positions.");
    ok = false;
  } else if (config_.attributes[0].usage != VERTEX_ATTRIBUTE_USAGE_POSITION) {
    ReportError("Positions must be the first attribute.");
    ok = false;
  }
  // The engine has one slot per usage: a second attribute of one usage leaves a buffer without
  // attributes, which the engine refuses with a panic.
  if (const std::string problem = MeshUsageProblem(config_); !problem.empty()) {
    ReportError("%s", problem.c_str());
    ok = false;
  }
  const bool normals = HasAttribute(VERTEX_ATTRIBUTE_USAGE_NORMAL);
  // Both would be bound to the same TANGENTS slot.
  if (normals && HasAttribute(VERTEX_ATTRIBUTE_USAGE_TANGENTS)) {
    ReportError("Mesh has both normals and tangents.");
    ok = false;
  }
  // Normals are converted on upload into a separate array, while interleaved data goes to the
  // engine as one untouched block, so there is no step at which they could be replaced.
  if (normals && config_.interleaved) {
    ReportError("Cannot support normals with interleaved vertex attributes.");
    ok = false;
  }
  for (int32_t i = 0; i < config_.num_attributes; ++i) {
    const kvrVertexAttribute_& a = config_.attributes[i];
    // Normals are read as three packed floats per vertex; a smaller element would over-read.
    if (a.usage == VERTEX_ATTRIBUTE_USAGE_NORMAL && kvrVertexAttributeTypeSize(a.type) < 12) {
      ReportError("Normals must have at least three floats per vertex.");
      ok = false;
    }
  }
  // The engine stores an interleaved stride in 8 bits.
  if (ok && config_.interleaved && InterleavedStride() > 255) {
    ReportError("Interleaved vertices of 256 bytes or more are not supported.");
    ok = false;
  }
  return ok;
}

// Attributes follow one another without padding: FLOAT3 positions, FLOAT4 tangents and FLOAT2
// texture coordinates take 12 + 16 + 8 = 36 bytes.
int32_t Mesh::InterleavedStride() const {
  int32_t stride = 0;
  for (int32_t i = 0; i < config_.num_attributes; ++i) {
    stride += CheckedTypeSize(config_.attributes[i].type);
  }
  return stride;
}

// An interleaved mesh has one buffer with an offset per attribute; otherwise attribute i has
// buffer i to itself. UploadVertices addresses the buffers by the same numbers, so the two must
// change together.
void Mesh::CreateVertexBuffer() {
  const int32_t n = config_.num_attributes;
  filament::VertexBuffer::Builder builder;
  builder.vertexCount(static_cast<uint32_t>(config_.max_vertices));
  if (config_.interleaved) {
    // CheckConfig has kept this at 255 or less, so the cast to uint8_t below loses nothing.
    const int32_t stride = InterleavedStride();
    builder.bufferCount(1);
    // Grows by each attribute's size; in the 36-byte example the offsets are 0, 12 and 28.
    int32_t offset = 0;
    for (int32_t i = 0; i < n; ++i) {
      const kvrVertexAttribute_& a = config_.attributes[i];
      const VertexAttribute attribute = FilamentAttribute(a.usage);
      builder.attribute(compat::Widen(attribute), 0, compat::Widen(FilamentType(a.type)),
                        static_cast<uint32_t>(offset), compat::Widen(static_cast<uint8_t>(stride)));
      // Normalizing makes the shader read a colour byte of 255 as 1.0 instead of 255.0.
      if (a.usage == VERTEX_ATTRIBUTE_USAGE_COLOR) builder.normalized(compat::Widen(attribute));
      offset += kvrVertexAttributeTypeSize(a.type);
    }
  } else {
    builder.bufferCount(compat::Widen(static_cast<uint8_t>(std::max(n, 1))));
    for (int32_t i = 0; i < n; ++i) {
      const kvrVertexAttribute_& a = config_.attributes[i];
      const VertexAttribute attribute = FilamentAttribute(a.usage);
      // Uploads turn each normal into a packed tangent-frame quaternion.
      const AttributeType type =
          a.usage == VERTEX_ATTRIBUTE_USAGE_NORMAL ? AttributeType::FLOAT4 : FilamentType(a.type);
      // Offset 0 and stride 0 declare tightly packed elements.
      builder.attribute(compat::Widen(attribute), compat::Widen(static_cast<uint8_t>(i)),
                        compat::Widen(type), 0, 0);
      if (a.usage == VERTEX_ATTRIBUTE_USAGE_COLOR) builder.normalized(compat::Widen(attribute));
    }
  }
  vertex_buffer_ = OwnedBy(engine_, builder.build(*engine_));
}

// The entry width follows the same test as IndexSize, which UploadIndices uses to count bytes; if
// they disagreed, uploads would be misread.
void Mesh::CreateIndexBuffer() {
  if (config_.max_indices == 0) return;
  index_buffer_ =
      OwnedBy(engine_, filament::IndexBuffer::Builder()
                           .indexCount(static_cast<uint32_t>(config_.max_indices))
                           .bufferType(compat::Widen(config_.index_type == INDEX_TYPE_U16
                                                         ? filament::IndexBuffer::IndexType::USHORT
                                                         : filament::IndexBuffer::IndexType::UINT))
                           .build(*engine_));
}

void Mesh::Upload(const kvrfMeshData_& data) {
  // Created before the early return so that a refused mesh still releases the caller's data.
  // `upload` holds its own reference for the whole call, so the callback cannot run between two
  // buffer calls while later arrays are still to be read.
  Releaser::UploadReference upload(Releaser::Create(data.release, data.user_data));
  if (!vertex_buffer_) return;  // refused configuration: nothing to write to
  UploadVertices(data, upload.get());
  UploadIndices(data, upload.get());
  // Reads the caller's positions directly, so it has to run while `upload` still holds them.
  UpdateBounds(data);
}

// A missing array is reported and skipped; that attribute's buffer keeps its earlier contents
// while the others are still replaced.
void Mesh::UploadVertices(const kvrfMeshData_& data, Releaser::Callbacks* releaser) {
  int64_t count = data.num_vertices;
  // With max_vertices 100, a count of 120 becomes 100, 40 stays 40 and -5 becomes 0, which uploads
  // nothing.
  if (count != config_.max_vertices) {
    ReportError("Vertex count does not match config.");
    // More vertices than the buffer holds would overrun it; fewer are uploaded as given.
    count = std::clamp<int64_t>(count, 0, config_.max_vertices);
  }
  if (count == 0) return;

  if (config_.interleaved) {
    if (!data.vertex_data[0]) {
      ReportError("Vertex data of attribute %d is missing.", 0);
      return;
    }
    const size_t size = static_cast<size_t>(InterleavedStride()) * static_cast<size_t>(count);
    vertex_buffer_->setBufferAt(*engine_, 0, Descriptor(data.vertex_data[0], size, releaser), 0);
    return;
  }

  for (int32_t i = 0; i < config_.num_attributes; ++i) {
    const kvrVertexAttribute_& a = config_.attributes[i];
    const void* source = data.vertex_data[i];
    if (!source) {
      ReportError("Vertex data of attribute %d is missing.", i);
      continue;
    }
    if (a.usage == VERTEX_ATTRIBUTE_USAGE_NORMAL) {
      // Three floats become a quaternion of four, 16 bytes, matching the FLOAT4 declared in
      // CreateVertexBuffer.
      const size_t bytes = static_cast<size_t>(count) * 16;
      auto* frames = new uint8_t[bytes]();
      // Ties the array's lifetime to the upload, because the engine may still need it after this
      // function returns.
      releaser->Add(&DeleteArrayBuffer, frames);
      const auto* normals = static_cast<const float*>(source);
      auto* quats = reinterpret_cast<float*>(frames);
      // Vertex 2 reads floats 6 to 8 and writes floats 8 to 11.
      for (int64_t v = 0; v < count; ++v) TangentQuatOfNormal(normals + 3 * v, quats + 4 * v);
      vertex_buffer_->setBufferAt(*engine_, compat::Widen(static_cast<uint8_t>(i)),
                                  Descriptor(frames, bytes, releaser), 0);
    } else {
      const size_t bytes = static_cast<size_t>(count) * CheckedTypeSize(a.type);
      // An unknown type has size 0 and was just reported, so there is nothing to send.
      if (bytes == 0) continue;
      vertex_buffer_->setBufferAt(*engine_, compat::Widen(static_cast<uint8_t>(i)),
                                  Descriptor(source, bytes, releaser), 0);
    }
  }
}

void Mesh::UploadIndices(const kvrfMeshData_& data, Releaser::Callbacks* releaser) {
  // Vertices can be replaced alone: without indices in the upload, the earlier index contents
  // stay.
  if (data.num_indices == 0) return;
  int64_t count = data.num_indices;
  if (count != config_.max_indices) {
    ReportError("Index count does not match config.");
    // Never read past the caller's indices nor write past the index buffer.
    count = std::clamp<int64_t>(count, 0, config_.max_indices);
  }
  if (count == 0 || !index_buffer_) return;

  const int64_t width = IndexSize(config_.index_type);
  const size_t bytes = static_cast<size_t>(count * width);
  const void* indices = data.indices;
  // A count without an array asks for the vertices in stored order, so 0, 1, 2 and so on are made
  // here.
  if (!indices) {
    auto* made = new uint8_t[bytes];
    releaser->Add(&DeleteArrayBuffer, made);
    FillIdentityIndices(made, count, config_.index_type);
    indices = made;
  }
  index_buffer_->setBuffer(*engine_, Descriptor(indices, bytes, releaser), 0);

  // Only triangle lists have a wireframe; for other primitives line_index_buffer_ stays null.
  if (config_.primitive_type != MESH_PRIMITIVE_TYPE_TRIANGLES) return;
  // Each triangle's three indices become three edges of two, so 36 indices need 72 line entries.
  const uint32_t line_count = static_cast<uint32_t>(2 * config_.max_indices);
  // Built once and then reused, as its size depends only on the configuration.
  if (!line_index_buffer_) {
    line_index_buffer_ = OwnedBy(
        engine_, filament::IndexBuffer::Builder()
                     .indexCount(line_count)
                     .bufferType(compat::Widen(config_.index_type == INDEX_TYPE_U16
                                                   ? filament::IndexBuffer::IndexType::USHORT
                                                   : filament::IndexBuffer::IndexType::UINT))
                     .build(*engine_));
  }
  const size_t line_bytes = static_cast<size_t>(line_count) * width;
  // Zeroed because a short upload leaves a tail that no triangle fills: with max_indices 12 and 6
  // given, entries 12 to 23 stay 0 and form lines from vertex 0 to itself. Sending the full size
  // also overwrites lines from an earlier, longer upload.
  auto* lines = new uint8_t[line_bytes]();
  releaser->Add(&DeleteArrayBuffer, lines);
  // `indices` has already been handed to the engine but can still be read, since the reference
  // held in Upload keeps the releaser from running.
  FillWireframeIndices(indices, count, config_.index_type, lines);
  line_index_buffer_->setBuffer(*engine_, Descriptor(lines, line_bytes, releaser), 0);
}

// Bounds given by the caller win; equal corners count as not given, and then the box is computed
// if asked for. Otherwise the earlier bounds and their version stay.
void Mesh::UpdateBounds(const kvrfMeshData_& data) {
  bool differ = false;
  // One differing axis is enough, so a flat box is accepted. NaN compares unequal and therefore
  // counts as given.
  for (int c = 0; c < 3; ++c) differ |= !(data.bounds_min[c] == data.bounds_max[c]);
  float lo[3], hi[3];
  if (differ) {
    std::memcpy(lo, data.bounds_min, sizeof(lo));
    std::memcpy(hi, data.bounds_max, sizeof(hi));
  } else if (data.compute_bounds) {
    if (config_.num_attributes < 1 ||
        config_.attributes[0].usage != VERTEX_ATTRIBUTE_USAGE_POSITION) {
      ReportError("kvrfMeshData has no positions.");
    }
    const auto* positions = static_cast<const float*>(data.vertex_data[0]);
    if (!positions) return;
    const int64_t count = std::clamp<int64_t>(data.num_vertices, 0, config_.max_vertices);
    // Packed triples are read from the first pointer: with fewer than 12 bytes per vertex
    // there that would read past the caller's array.
    const int32_t vertex_bytes = config_.interleaved
                                     ? InterleavedStride()
                                     : kvrVertexAttributeTypeSize(config_.attributes[0].type);
    if (vertex_bytes < 12) return;
    // Starts from an inverted box, so the first ordinary position replaces both corners.
    for (int c = 0; c < 3; ++c) {
      lo[c] = 3.4028235e38f;
      hi[c] = -3.4028235e38f;
    }
    for (int64_t v = 0; v < count; ++v) {
      for (int c = 0; c < 3; ++c) {
        // The argument order matters: std::min and std::max return their first argument when the
        // second is NaN, so a NaN coordinate does not spread into the box.
        lo[c] = std::min(lo[c], positions[3 * v + c]);
        hi[c] = std::max(hi[c], positions[3 * v + c]);
      }
    }
  } else {
    return;
  }
  // An axis from -1 to 3 gives centre 1 and half extent 2.
  for (int c = 0; c < 3; ++c) {
    bounds_center_[c] = (lo[c] + hi[c]) / 2;
    bounds_half_extent_[c] = (hi[c] - lo[c]) / 2;
  }
  has_bounds_ = true;
  ++bounds_version_;
}

}  // namespace kinevo

// A null mesh is accepted, since delete does nothing on null.
void kvrf_destroyMesh(kinevo::Mesh* mesh) {
  delete mesh;
}
