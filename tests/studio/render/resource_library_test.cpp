#include <algorithm>
#include <string>
#include <vector>

#include <filament/IndexBuffer.h>
#include <filament/Material.h>
#include <filament/VertexBuffer.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/builtin_mesh_set.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/material_parameters.h"
#include "studio/render/render_context.h"
#include "studio/render/render_limits.h"
#include "studio/render/resource_library.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/noop_engine.h"
#include "tests/studio/render/recording_scene.h"
#include "tests/studio/render/test_assets.h"

namespace {

using kinevo::ResourceLibrary;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Library : public ::testing::Test {
 protected:
  Library() { TestAssets::Use(); }
  NoopEngine engine_;
};

TEST_F(Library, LoadsAll26MaterialsThroughTheFilamentPrefix) {
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  EXPECT_THAT(errors.messages(), IsEmpty());
  for (int type = 0; type < ResourceLibrary::kMaterialCount; ++type) {
    EXPECT_NE(library.material(type), nullptr) << ResourceLibrary::MaterialFileName(type);
  }
  // Out-of-range types name no material rather than memory past the table.
  EXPECT_EQ(library.material(-1), nullptr);
  EXPECT_EQ(library.material(26), nullptr);
  EXPECT_EQ(ResourceLibrary::MaterialFileName(26), nullptr);
  for (int i = 0; i < ResourceLibrary::kDefaultTextureCount; ++i) {
    EXPECT_NE(library.default_texture(ResourceLibrary::DefaultTexture(i)), nullptr);
  }
  EXPECT_EQ(library.DefaultTextureFor("Normal"),
            library.default_texture(ResourceLibrary::kFlatNormal));
  EXPECT_EQ(library.DefaultTextureFor("Reflection"),
            library.default_texture(ResourceLibrary::kBlack));
  EXPECT_EQ(library.DefaultTextureFor("ORM"), library.default_texture(ResourceLibrary::kOrm));
  EXPECT_EQ(library.DefaultTextureFor("Opacity"), library.default_texture(ResourceLibrary::kWhite));
  ASSERT_NE(library.fullscreen_vertices(), nullptr);
  EXPECT_EQ(library.fullscreen_vertices()->getVertexCount(), 3u);
  EXPECT_EQ(library.fullscreen_indices()->getIndexCount(), 3u);
}

TEST_F(Library, EveryParameterTheCacheSetsIsDeclaredWithTheTypeItWrites) {
  ResourceLibrary library(engine_.get());
  std::vector<std::string> declared_somewhere;
  for (const auto& parameter : kinevo::CacheParameters()) {
    for (int type = 0; type < ResourceLibrary::kMaterialCount; ++type) {
      const auto match =
          kinevo::MatchParameter(library.material(type), parameter.name, parameter.kind);
      EXPECT_NE(match, kinevo::ParameterMatch::kWrongType)
          << parameter.name << " in " << ResourceLibrary::MaterialFileName(type);
      if (match == kinevo::ParameterMatch::kMatches) {
        declared_somewhere.push_back(parameter.name);
        break;
      }
    }
  }
  EXPECT_EQ(declared_somewhere.size(), kinevo::CacheParameters().size());
}

TEST_F(Library, AMissingPackageIsReportedOnceAndTheRestStillLoads) {
  TestAssets::Missing().insert("haze.filamat");
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  EXPECT_THAT(
      errors.messages(),
      ElementsAre("Failed to open filament asset 'haze.filamat' at 'filament:haze.filamat'"));
  for (int type = 0; type < 25; ++type) EXPECT_NE(library.material(type), nullptr) << type;
  EXPECT_EQ(library.material(25), nullptr);

  // Its users fall back to the engine's default material instead of an instance of nothing.
  kinevo::MaterialInstanceCache cache(&library);
  kvrfMaterial_ haze = kvrf_defaultMaterial();
  haze.haze_ratio = 0.3f;
  const uint64_t key = cache.GetInstance(haze, DRAW_MODE_DEFAULT, kvGEOM_NONE, nullptr);
  EXPECT_EQ(key, 0u);
  EXPECT_NE(cache.GetByKey(key), nullptr);
}

TEST_F(Library, UnreadableAndCorruptPackagesAreReportedWithoutEndingTheProcess) {
  TestAssets::Unreadable().insert("pbr.filamat");
  TestAssets::Corrupt().insert("decor.filamat");
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  EXPECT_THAT(
      errors.messages(),
      ElementsAre("Failed to read filament asset 'pbr.filamat' (size=-1)",
                  ::testing::StartsWith("Failed to load filament asset 'decor.filamat': ")));
  EXPECT_EQ(library.material(0), nullptr);
  EXPECT_EQ(library.material(18), nullptr);
  EXPECT_NE(library.material(19), nullptr);
}

TEST_F(Library, AContextWithAMissingPackageStillRendersFrames) {
  TestAssets::Missing().insert("haze.filamat");
  ErrorCapture errors;
  kinevo::RenderContext context(kvrfContextConfig_{}, filament::backend::Backend::NOOP);
  RecordingScene scene("S", context);
  kvrfRenderRequest_ request{};
  request.scene = &scene;
  request.viewport = {0, 0, 8, 8};
  EXPECT_EQ(context.Render({&request, 1}, {}), 1u);
  EXPECT_EQ(context.Render({&request, 1}, {}), 2u);
  EXPECT_EQ(errors.messages().size(), 1u);
}

TEST_F(Library, MeshSetsAreCachedPerTriple) {
  ResourceLibrary library(engine_.get());
  kinevo::BuiltinMeshSet* a = library.GetBuiltinMeshes(16, 28, 4);
  EXPECT_EQ(library.GetBuiltinMeshes(16, 28, 4), a);
  kinevo::BuiltinMeshSet* b = library.GetBuiltinMeshes(16, 28, 5);
  EXPECT_NE(b, a);
  EXPECT_EQ(library.GetBuiltinMeshes(16, 28, 4), a);
}

TEST_F(Library, MeshSetResolutionsBelowOneAreOne) {
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  // The builders take 0 and below as 1; so must the cache, whose key once let a negative
  // resolution spill into its neighbour's field ((-1, 5, 1) found the set of (-1, 1, 1)).
  kinevo::BuiltinMeshSet* one = library.GetBuiltinMeshes(-1, 1, 1);
  kinevo::BuiltinMeshSet* five = library.GetBuiltinMeshes(-1, 5, 1);
  EXPECT_NE(five, one);
  EXPECT_EQ(library.GetBuiltinMeshes(1, 5, 1), five);
  EXPECT_EQ(library.GetBuiltinMeshes(0, 1, -7), one);
  EXPECT_THAT(errors.messages(), IsEmpty());
  engine_.Finish();
}

struct Resolution {
  int32_t nstack, nslice, nquad;
};

// Every member of a set has 16-bit indices, which address 65536 vertices. A resolution is refused
// exactly where the largest member would pass that (measured on the built members), whatever the
// single counts: 200 slices make a smooth sphere of a few thousand vertices.
TEST_F(Library, MeshSetsAreRefusedOnlyWhereAMemberPassesSixteenBitIndices) {
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  const Resolution largest[] = {
      {16384, 1, 1},  // cone: 4 x 16384 - 1 = 65535 vertices
      {1, 21845, 1},  // sphere: 3 x 21845 + 1 = 65536
      {1, 1, 103},    // box: 6 x 104^2 = 64896
      {64, 255, 50},  // cone: 255 x (4 x 64 - 1) = 65025
      {4, 200, 4},    // cone: 3000
      {128, 128, 100},
  };
  for (const Resolution& r : largest) {
    const std::string name = std::to_string(r.nstack) + " x " + std::to_string(r.nslice) + " x " +
                             std::to_string(r.nquad);
    kinevo::BuiltinMeshSet* set = library.GetBuiltinMeshes(r.nstack, r.nslice, r.nquad);
    ASSERT_NE(set, nullptr) << name;
    size_t most = 0;
    for (int i = 0; i < kinevo::kBuiltinMeshCount; ++i) {
      ASSERT_NE(set->mesh(i), nullptr) << name << " member " << i;
      most = std::max(most, set->mesh(i)->vertex_buffer()->getVertexCount());
    }
    EXPECT_LE(most, 65536u) << name;
    EXPECT_EQ(int64_t(most), kinevo::LargestBuiltinMeshVertices(r.nstack, r.nslice, r.nquad))
        << name;
  }
  EXPECT_THAT(errors.messages(), IsEmpty());
  // One step finer than the sets above: each is refused, and nothing is built.
  const Resolution finer[] = {{16385, 1, 1},  // cone: 65539
                              {1, 21846, 1},  // sphere: 65539
                              {1, 1, 104},    // box: 66150
                              {65, 255, 50},  // cone: 66045
                              {127, 255, 1},  // sphere 33022, cone 129285
                              {1, 1 << 30, 1}, {INT32_MAX, INT32_MAX, INT32_MAX}};
  for (const Resolution& r : finer) {
    EXPECT_EQ(library.GetBuiltinMeshes(r.nstack, r.nslice, r.nquad), nullptr)
        << r.nstack << " x " << r.nslice << " x " << r.nquad;
  }
  ASSERT_EQ(errors.messages().size(), std::size(finer));
  EXPECT_EQ(errors.messages()[0],
            "Built-in mesh resolution 16385 x 1 x 1 is too fine: a mesh of the set would have "
            "more than 65536 vertices, beyond its 16-bit indices.");
  engine_.Finish();
}

struct MemberSize {
  uint32_t vertices;
  uint32_t indices;
};

TEST_F(Library, MeshSetMembersHaveTheTableSizesLayoutsAndBounds) {
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  kinevo::BuiltinMeshSet* set = library.GetBuiltinMeshes(2, 4, 1);
  const MemberSize sizes[12] = {{2, 2},   {8, 24},  {4, 6},  {12, 48}, {3, 3},   {24, 36},
                                {18, 48}, {28, 36}, {5, 12}, {14, 36}, {14, 36}, {15, 48}};
  for (int i = 0; i < 12; ++i) {
    const kinevo::Mesh* mesh = set->mesh(i);
    ASSERT_NE(mesh, nullptr) << i;
    ASSERT_NE(mesh->vertex_buffer(), nullptr) << i;
    EXPECT_EQ(mesh->vertex_buffer()->getVertexCount(), sizes[i].vertices) << i;
    EXPECT_EQ(mesh->index_buffer()->getIndexCount(), sizes[i].indices) << i;
    EXPECT_EQ(mesh->config().index_type, INDEX_TYPE_U16) << i;
    const bool line = i <= 1;
    EXPECT_EQ(mesh->config().primitive_type,
              line ? MESH_PRIMITIVE_TYPE_LINES : MESH_PRIMITIVE_TYPE_TRIANGLES)
        << i;
    EXPECT_EQ(mesh->config().num_attributes, line ? 2 : 3) << i;
    EXPECT_EQ(mesh->has_bounds(), i != 3) << i << ": only the haze has no bounds";
    EXPECT_EQ(mesh->line_index_buffer() != nullptr, !line) << i;
  }
  EXPECT_EQ(set->mesh(kinevo::kBuiltinMeshCount), nullptr);
  EXPECT_EQ(set->mesh(-1), nullptr);

  // One or two slices still give a haze and a disk of three.
  kinevo::BuiltinMeshSet* thin = library.GetBuiltinMeshes(2, 1, 1);
  EXPECT_EQ(thin->mesh(kinevo::BuiltinMesh::HAZE)->vertex_buffer()->getVertexCount(), 9u);
  EXPECT_EQ(thin->mesh(kinevo::BuiltinMesh::DISK)->vertex_buffer()->getVertexCount(), 4u);
  engine_.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
