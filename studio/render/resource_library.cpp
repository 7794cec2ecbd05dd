#include "studio/render/resource_library.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/Material.h>
#include <filament/Texture.h>
#include <filament/VertexBuffer.h>
#include <kinevo/kv_log.h>
#include <kinevo/kv_resource.h>

#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_owned.h"
#include "studio/render/material_package_check.h"
#include "studio/render/render_limits.h"
#include "studio/render/renderer_lock_knob.h"
#include "studio/render/report.h"

namespace kinevo {

namespace {

constexpr const char* kMaterialFiles[ResourceLibrary::kMaterialCount] = {
    "pbr.filamat",
    "pbr_transparent.filamat",
    "pbr_packed.filamat",
    "pbr_packed_transparent.filamat",
    "pbr_reflect.filamat",
    "pbr_packed_reflect.filamat",
    "phong_2d.filamat",
    "phong_2d_fade.filamat",
    "phong_2d_uv.filamat",
    "phong_2d_uv_fade.filamat",
    "phong_2d_uv_reflect.filamat",
    "phong_color.filamat",
    "phong_color_fade.filamat",
    "phong_color_reflect.filamat",
    "phong_cube.filamat",
    "phong_cube_fade.filamat",
    "phong_cube_reflect.filamat",
    "unlit_segmentation.filamat",
    "decor.filamat",
    "decor_fade.filamat",
    "unlit_depth.filamat",
    "unlit_ui.filamat",
    "outline_composite.filamat",
    "outline_flatten.filamat",
    "outline_jumpflood.filamat",
    "haze.filamat",
};

// Static texel data: uploads of these need no release callback.
constexpr uint8_t kTexels[ResourceLibrary::kDefaultTextureCount][3] = {
    {0, 0, 0}, {255, 255, 255}, {128, 128, 255}, {0, 255, 0}};

constexpr float kFullscreenPositions[6] = {-1, -1, 3, -1, -1, 3};
constexpr uint16_t kFullscreenIndices[3] = {0, 1, 2};

}  // namespace

const char* ResourceLibrary::MaterialFileName(int type) {
  return type >= 0 && type < kMaterialCount ? kMaterialFiles[type] : nullptr;
}

// Every member is an owner: when a step throws (a report that throws, say), what the earlier
// steps built is released with the members.
ResourceLibrary::ResourceLibrary(filament::Engine* engine) : engine_(engine) {
  Build();
}

// The engine's calls run as driver work (driver_fork_gate.h), a fork waiting for them: the first
// library of the process sets up the engine's statics of the whole process (its uniform blocks,
// made at a material's first build), which a child forked meanwhile would find half made, and
// wait for forever at its own first build. The reports of a package stay outside that work.
void ResourceLibrary::Build() {
  filament::Engine* engine = engine_;
  for (int type : {0, 2, 1, 3})
    materials_[type] = OwnedBy(engine, LoadMaterial(engine, kMaterialFiles[type]));
  for (int type = 4; type < kMaterialCount; ++type) {
    materials_[type] = OwnedBy(engine, LoadMaterial(engine, kMaterialFiles[type]));
  }
  DriverWork work;
  for (int i = 0; i < kDefaultTextureCount; ++i)
    textures_[i] = OwnedBy(engine, MakeDefaultTexture(engine, kTexels[i]));

  fullscreen_vertices_ =
      OwnedBy(engine, filament::VertexBuffer::Builder()
                          .vertexCount(3)
                          .bufferCount(1)
                          .attribute(filament::VertexAttribute::POSITION, 0,
                                     filament::VertexBuffer::AttributeType::FLOAT2, 0, 8)
                          .build(*engine));
  fullscreen_vertices_->setBufferAt(
      *engine, 0,
      filament::backend::BufferDescriptor(kFullscreenPositions, sizeof(kFullscreenPositions)));
  fullscreen_indices_ = OwnedBy(engine, filament::IndexBuffer::Builder()
                                            .indexCount(3)
                                            .bufferType(filament::IndexBuffer::IndexType::USHORT)
                                            .build(*engine));
  fullscreen_indices_->setBuffer(
      *engine, filament::backend::BufferDescriptor(kFullscreenIndices, sizeof(kFullscreenIndices)));
}

ResourceLibrary::~ResourceLibrary() = default;

filament::Material* ResourceLibrary::LoadMaterial(filament::Engine* engine,
                                                  std::string_view file_name) {
  const std::string resource_name = "filament:" + std::string(file_name);
  const int name_length = static_cast<int>(file_name.size());
  kvResource* resource = kvu_openResource("", resource_name.c_str(), nullptr, nullptr, 0);
  if (!resource) {
    ReportError("Failed to open filament asset '%.*s' at '%s'", name_length, file_name.data(),
                resource_name.c_str());
    return nullptr;
  }
  const void* bytes = nullptr;
  const int size = kvu_readResource(resource, &bytes);
  if (size <= 0 || !bytes) {
    kvu_closeResource(resource);
    ReportError("Failed to read filament asset '%.*s' (size=%d)", name_length, file_name.data(),
                size);
    return nullptr;
  }
  std::string why;
  filament::Material* material = nullptr;
  if (CheckMaterialPackage(bytes, uint64_t(size), &why)) {
    DriverWork work;
    PassMakingKnob(MakingStage::MATERIAL_BUILDING);
    material = filament::Material::Builder().package(bytes, size_t(size)).build(*engine);
  }
  kvu_closeResource(resource);
  // The engine would end the process on such a package instead of refusing it.
  if (!why.empty()) {
    ReportError("Failed to load filament asset '%.*s': %s", name_length, file_name.data(),
                why.c_str());
  }
  return material;
}

filament::Texture* ResourceLibrary::MakeDefaultTexture(filament::Engine* engine,
                                                       const uint8_t texel[3]) {
  filament::Texture* texture = filament::Texture::Builder()
                                   .width(1)
                                   .height(1)
                                   .depth(1)
                                   .levels(1)
                                   .sampler(filament::Texture::Sampler::SAMPLER_2D)
                                   .format(filament::Texture::InternalFormat::RGB8)
                                   .build(*engine);
  texture->setImage(*engine, 0,
                    filament::Texture::PixelBufferDescriptor(
                        texel, 3, filament::Texture::Format::RGB, filament::Texture::Type::UBYTE));
  return texture;
}

filament::Material* ResourceLibrary::material(int type) const {
  return type >= 0 && type < kMaterialCount ? materials_[type].get() : nullptr;
}

filament::Texture* ResourceLibrary::DefaultTextureFor(std::string_view parameter) const {
  if (parameter == "Reflection") return textures_[kBlack].get();
  if (parameter == "Normal") return textures_[kFlatNormal].get();
  if (parameter == "ORM") return textures_[kOrm].get();
  return textures_[kWhite].get();
}

BuiltinMeshSet* ResourceLibrary::GetBuiltinMeshes(int32_t nstack, int32_t nslice, int32_t nquad) {
  // The builders take 0 and below as 1: so does the key.
  nstack = std::max(nstack, 1);
  nslice = std::max(nslice, 1);
  nquad = std::max(nquad, 1);
  // Members past 16-bit indices have 32-bit ones; only a member past the engine's buffer sizes
  // stops the set.
  if (const std::string problem = BuiltinResolutionProblem(nstack, nslice, nquad);
      !problem.empty()) {
    ReportError("%s", problem.c_str());
    return nullptr;
  }
  std::unique_ptr<BuiltinMeshSet>& set = mesh_sets_[{nstack, nslice, nquad}];
  if (!set) set = std::make_unique<BuiltinMeshSet>(engine_, nstack, nslice, nquad);
  return set.get();
}

}  // namespace kinevo
