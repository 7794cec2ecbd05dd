/*
 * Builds material and mesh libraries on a test engine and checks what they hand out, what they
 * report and what they return when something fails. The library loads its packages while it is
 * being constructed, so a test that needs a broken package registers its name first, and an
 * ErrorCapture created before the library collects the messages. Mesh sets, by contrast, are built
 * on request, so those tests compare returned pointers, vertex and index counts, and the points at
 * which a resolution is refused. Several expected values are slot numbers or sizes written out by
 * hand, and they must change together with the material table or the mesh builders.
 */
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

// A test's local libraries are destroyed before the fixture's members, so engine_ outlives each
// library built on it.
class Library : public ::testing::Test {
 protected:
  // Runs before the test body, so the test assets are in place by the time a library is
  // constructed.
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
  // The literal 26 is the first slot past the end. A new material would turn this into a valid
  // type, so the literal, the test's name and the slot numbers in the tests below need checking
  // when the table grows.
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
  // Three vertices and three indices make a single triangle, where a quad would need at least four
  // vertices.
  EXPECT_EQ(library.fullscreen_vertices()->getVertexCount(), 3u);
  EXPECT_EQ(library.fullscreen_indices()->getIndexCount(), 3u);
}

TEST_F(Library, EveryParameterTheCacheSetsIsDeclaredWithTheTypeItWrites) {
  ResourceLibrary library(engine_.get());
  std::vector<std::string> declared_somewhere;
  // For each parameter the materials are walked in table order up to the first one that declares
  // it with the right kind. A material that does not declare it is passed over, since no single
  // material has to take them all.
  for (const auto& parameter : kinevo::CacheParameters()) {
    for (int type = 0; type < ResourceLibrary::kMaterialCount; ++type) {
      const auto match =
          kinevo::MatchParameter(library.material(type), parameter.name, parameter.kind);
      EXPECT_NE(match, kinevo::ParameterMatch::kWrongType)
          << parameter.name << " in " << ResourceLibrary::MaterialFileName(type);
      if (match == kinevo::ParameterMatch::kMatches) {
        declared_somewhere.push_back(parameter.name);
        // Stopping here adds a parameter at most once, so the size compared at the end counts
        // parameters and not declarations.
        break;
      }
    }
  }
  // A parameter that no material declares leaves the list one short, which is how a misspelt or
  // removed name is caught.
  EXPECT_EQ(declared_somewhere.size(), kinevo::CacheParameters().size());
}

TEST_F(Library, AMissingPackageIsReportedOnceAndTheRestStillLoads) {
  // Has to come before the library is constructed, because the constructor is what opens the
  // packages.
  TestAssets::Missing().insert("haze.filamat");
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  EXPECT_THAT(
      errors.messages(),
      ElementsAre("Failed to open filament asset 'haze.filamat' at 'filament:haze.filamat'"));
  // The haze package fills the last slot, 25, so slots 0 to 24 must be unaffected.
  for (int type = 0; type < 25; ++type) EXPECT_NE(library.material(type), nullptr) << type;
  EXPECT_EQ(library.material(25), nullptr);

  // Its users fall back to the engine's default material instead of an instance of nothing.
  kinevo::MaterialInstanceCache cache(&library);
  kvrfMaterial_ haze = kvrf_defaultMaterial();
  // A haze ratio above zero makes this material ask for the package that failed to load.
  haze.haze_ratio = 0.3f;
  const uint64_t key = cache.GetInstance(haze, DRAW_MODE_DEFAULT, kvGEOM_NONE, nullptr);
  // Key 0 stands for the fallback. It is still a usable key: GetByKey must return an instance for
  // it, so callers need no special case.
  EXPECT_EQ(key, 0u);
  EXPECT_NE(cache.GetByKey(key), nullptr);
}

TEST_F(Library, UnreadableAndCorruptPackagesAreReportedWithoutEndingTheProcess) {
  TestAssets::Unreadable().insert("pbr.filamat");
  TestAssets::Corrupt().insert("decor.filamat");
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  // The unreadable package is recognised by its size of -1. For the corrupt one only the start of
  // the message is compared, as the reason that follows is left open.
  EXPECT_THAT(
      errors.messages(),
      ElementsAre("Failed to read filament asset 'pbr.filamat' (size=-1)",
                  ::testing::StartsWith("Failed to load filament asset 'decor.filamat': ")));
  EXPECT_EQ(library.material(0), nullptr);
  EXPECT_EQ(library.material(18), nullptr);
  // Slot 19 comes right after a failed slot, 18, so its material shows that loading carried on.
  EXPECT_NE(library.material(19), nullptr);
}

TEST_F(Library, AContextWithAMissingPackageStillRendersFrames) {
  TestAssets::Missing().insert("haze.filamat");
  ErrorCapture errors;
  // The context makes its own library, so the missing package has to be registered before this
  // line. The fixture's engine_ plays no part here.
  kinevo::RenderContext context(kvrfContextConfig_{}, filament::backend::Backend::NOOP);
  RecordingScene scene("S", context);
  kvrfRenderRequest_ request{};
  request.scene = &scene;
  request.viewport = {0, 0, 8, 8};
  EXPECT_EQ(context.Render({&request, 1}, {}), 1u);
  EXPECT_EQ(context.Render({&request, 1}, {}), 2u);
  // Still one message after two frames: the failure is reported at load time and not again for
  // each frame.
  EXPECT_EQ(errors.messages().size(), 1u);
}

TEST_F(Library, MeshSetsAreCachedPerTriple) {
  ResourceLibrary library(engine_.get());
  kinevo::BuiltinMeshSet* a = library.GetBuiltinMeshes(16, 28, 4);
  EXPECT_EQ(library.GetBuiltinMeshes(16, 28, 4), a);
  kinevo::BuiltinMeshSet* b = library.GetBuiltinMeshes(16, 28, 5);
  EXPECT_NE(b, a);
  // Asking again after a second set exists shows that adding a set neither replaces nor moves the
  // earlier one, so held pointers stay good.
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
  // Both (-1, 5, 1) and (1, 5, 1) come down to (1, 5, 1), so they must share one set. In the same
  // way (0, 1, -7) and (-1, 1, 1) both become (1, 1, 1).
  EXPECT_EQ(library.GetBuiltinMeshes(1, 5, 1), five);
  EXPECT_EQ(library.GetBuiltinMeshes(0, 1, -7), one);
  EXPECT_THAT(errors.messages(), IsEmpty());
  engine_.Finish();
}

// The fields stand in the argument order of GetBuiltinMeshes, so each braced triple below reads as
// stacks, slices, quads.
struct Resolution {
  int32_t nstack, nslice, nquad;
};

// Each member is built at the resolution asked for, with 16-bit indices up to 65536 vertices and
// 32-bit ones beyond: a box of 110 quads or a cone of 256 x 256 no longer stops the set (and with
// it a model whose sphere needs a few hundred vertices).
TEST_F(Library, MembersPastSixteenBitIndicesAreBuiltWithThirtyTwoBitOnes) {
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  const Resolution resolutions[] = {
      {16, 28, 110},  // box: 6 x 111^2 = 73926 vertices
      {256, 256, 4},  // cone 261888, sphere 66304, domes 66048, tube 66049
      {1, 21846, 1},  // haze 65538, sphere 65539, cone 65538
      {16385, 1, 1},  // cone: 65539
      {4, 200, 4},    // every member within 16 bits
  };
  int wide = 0;
  for (const Resolution& r : resolutions) {
    const std::string name = std::to_string(r.nstack) + " x " + std::to_string(r.nslice) + " x " +
                             std::to_string(r.nquad);
    kinevo::BuiltinMeshSet* set = library.GetBuiltinMeshes(r.nstack, r.nslice, r.nquad);
    ASSERT_NE(set, nullptr) << name;
    for (int i = 0; i < kinevo::kBuiltinMeshCount; ++i) {
      const kinevo::Mesh* mesh = set->mesh(i);
      ASSERT_NE(mesh, nullptr) << name << " member " << i;
      // The expected counts come from a separate calculation at the same resolution, so the
      // builders and that calculation have to agree for each member.
      const kinevo::BuiltinMeshCounts counts =
          kinevo::BuiltinMemberCounts(kinevo::BuiltinMesh(i), r.nstack, r.nslice, r.nquad);
      EXPECT_EQ(int64_t(mesh->vertex_buffer()->getVertexCount()), counts.vertices)
          << name << " member " << i;
      EXPECT_EQ(int64_t(mesh->index_buffer()->getIndexCount()), counts.indices)
          << name << " member " << i;
      // With 65536 vertices the highest index is 65535, which still fits 16 bits. The haze of
      // 65538 vertices needs index 65537, which does not.
      const bool past_16_bits = counts.vertices > 65536;
      EXPECT_EQ(mesh->config().index_type, past_16_bits ? INDEX_TYPE_U32 : INDEX_TYPE_U16)
          << name << " member " << i;
      wide += past_16_bits;
    }
  }
  // One term for each of the first four resolutions: the box; the cone, sphere, two domes and
  // tube; the haze, sphere and cone; the cone. The last resolution adds none.
  EXPECT_EQ(wide, 1 + 5 + 3 + 1);
  EXPECT_THAT(errors.messages(), IsEmpty());
  engine_.Finish();
}

// What stops a set is a member whose vertex, index or wireframe buffer would pass the engine's
// 32-bit byte counts: the box's wireframe past 3861 quads, the cone's tangent frames past
// 67108864 stacks, the haze's wireframe past 44739242 slices. Refused sets build nothing.
TEST_F(Library, MeshSetsAreRefusedOnlyWhereAMemberPassesTheEngineBufferSizes) {
  // These are only asked about and not built, as their buffers would come close to 4 GiB. For the
  // box, 6 x 3861^2 quads give two triangles each, six line indices per triangle and four bytes
  // per index: 4293308448 bytes, just under 2^32. With 3862 quads it is 4295532672, just over.
  const Resolution largest[] = {{1, 1, 3861}, {67108864, 1, 1}, {1, 44739242, 1}, {8192, 8192, 1}};
  for (const Resolution& r : largest) {
    EXPECT_EQ(kinevo::BuiltinResolutionProblem(r.nstack, r.nslice, r.nquad), "")
        << r.nstack << " x " << r.nslice << " x " << r.nquad;
  }
  ErrorCapture errors;
  ResourceLibrary library(engine_.get());
  // The first four each go one step past an entry of the list above. The others are extremes that
  // the size calculation itself must survive: 6 x INT32_MAX^2 is already more than a signed 64-bit
  // integer holds.
  const Resolution finer[] = {{1, 1, 3862},
                              {67108865, 1, 1},
                              {1, 44739243, 1},
                              {8192, 8193, 1},
                              {1, 1 << 30, 1},
                              {INT32_MAX, INT32_MAX, INT32_MAX},
                              {kinevo::kMaxBuiltinCount, 1, 1}};
  for (const Resolution& r : finer) {
    EXPECT_EQ(library.GetBuiltinMeshes(r.nstack, r.nslice, r.nquad), nullptr)
        << r.nstack << " x " << r.nslice << " x " << r.nquad;
  }
  // Has to be an ASSERT, because the lines below index into the messages. Equal sizes also mean
  // one message per refusal, which makes index 2 the haze case.
  ASSERT_EQ(errors.messages().size(), std::size(finer));
  EXPECT_EQ(errors.messages()[0],
            "Built-in mesh resolution 1 x 1 x 3862 is too fine: its box mesh would pass the "
            "engine's 32-bit buffer sizes.");
  EXPECT_EQ(errors.messages()[2],
            "Built-in mesh resolution 1 x 44739243 x 1 is too fine: its haze mesh would pass the "
            "engine's 32-bit buffer sizes.");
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
  // Sizes at 2 stacks, 4 slices and 1 quad, in member order. The haze, entry 3, has 3 rings of 4
  // vertices, so 12, and 2 x 4 quads of 6 indices, so 48. A box has 6 faces of 4 corners, so 24
  // vertices and 36 indices.
  const MemberSize sizes[12] = {{2, 2},   {8, 24},  {4, 6},  {12, 48}, {3, 3},   {24, 36},
                                {18, 48}, {28, 36}, {5, 12}, {14, 36}, {14, 36}, {15, 48}};
  for (int i = 0; i < 12; ++i) {
    const kinevo::Mesh* mesh = set->mesh(i);
    ASSERT_NE(mesh, nullptr) << i;
    ASSERT_NE(mesh->vertex_buffer(), nullptr) << i;
    EXPECT_EQ(mesh->vertex_buffer()->getVertexCount(), sizes[i].vertices) << i;
    EXPECT_EQ(mesh->index_buffer()->getIndexCount(), sizes[i].indices) << i;
    EXPECT_EQ(mesh->config().index_type, INDEX_TYPE_U16) << i;
    // The first two members are made of lines already, so they carry one attribute fewer and have
    // no separate line index buffer for wireframe drawing.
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
  // Three rings of three vertices make 9. The disk has a centre and three rim vertices, so 4.
  EXPECT_EQ(thin->mesh(kinevo::BuiltinMesh::HAZE)->vertex_buffer()->getVertexCount(), 9u);
  EXPECT_EQ(thin->mesh(kinevo::BuiltinMesh::DISK)->vertex_buffer()->getVertexCount(), 4u);
  engine_.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
