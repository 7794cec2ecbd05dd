/*
 * Checks MakeSkinMeshData against vertices worked out by hand for the one-triangle skin of
 * MakeSkin. Each test poses the bodies or edits the model first and then builds the mesh. A vertex
 * is read as floats 0 to 2 for position and 3 to 6 for the tangent frame, with 7 and 8 for texture
 * coordinates if the skin has them.
 */
#include "studio/scene/skin_mesh_data.h"

#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/scene/triangle_frame.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using testing::MakeSkin;
using ::testing::Pointwise;
using testing::Skin;
using testing::TestModelPtr;

using kinevo::testing::Vec;

// Vertex 1 goes to (0, 1, 0) with body 1 and to (1, 0, 2) with body 2; half of each gives (0.5,
// 0.5, 1). Vertex 0 lies on the turning axis, so only body 2's lift moves it, by half of 2.
TEST(SkinMesh, TwoHalfWeightBonesPlaceVerticesHalfway) {
  Skin skin = MakeSkin(0.5f, 2);
  skin.d->xpos[3 * 2 + 2] = 2;  // body 2 two up
  // Body 1 turned 90 degrees about z: vertex (1, 0, 0) goes to (0, 1, 0).
  skin.d->xquat[4] = std::sqrt(0.5);
  // Elements 4 and 7 are the real and z parts of body 1's quaternion: the cosine and sine of half
  // the angle, 45 degrees, both sqrt(0.5).
  skin.d->xquat[7] = std::sqrt(0.5);
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeSkinMeshData(skin.m.get(), skin.d.get(), 0, &mesh));
  EXPECT_THAT(Vec(mesh.Vertex(1), 3), Pointwise(FloatNear(1e-6), {0.5f, 0.5f, 1.0f}));
  EXPECT_THAT(Vec(mesh.Vertex(0), 3), Pointwise(FloatNear(1e-6), {0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(mesh.vertex_count, 3);
  EXPECT_EQ(mesh.config.max_indices, 3);
  EXPECT_EQ(mesh.data.indices, skin.m->skin_face) << "the model's faces, in place";
  EXPECT_EQ(mesh.floats_per_vertex, 7);
}

// The triangle faces +z, so inflating changes only z, and the upper bound has to follow the moved
// vertices.
TEST(SkinMesh, InflateMovesAlongTheNormal) {
  for (float inflate : {0.0f, 0.01f}) {
    Skin skin = MakeSkin(1.0f, 1);
    skin.m->skin_inflate[0] = inflate;
    InterleavedMeshData mesh;
    ASSERT_TRUE(MakeSkinMeshData(skin.m.get(), skin.d.get(), 0, &mesh));
    for (int v = 0; v < 3; ++v) EXPECT_FLOAT_EQ(mesh.Vertex(v)[2], inflate) << v;
    const float up[3] = {0, 0, 1};
    const TangentFrame frame = FrameOfNormal(up);
    EXPECT_EQ(Vec(mesh.Vertex(2) + 3, 4), Vec(frame.data(), 4));
    EXPECT_THAT(Vec(mesh.data.bounds_max, 3), Pointwise(FloatNear(1e-6), {1.0f, 1.0f, inflate}));
  }
}

// With no faces, nothing adds to the vertex normals. Vertex 1 moving from x = 1 to 1.01 shows that
// the fallback is +x, and the finite frame shows that no zero-length normal was divided by its
// length.
TEST(SkinMesh, VertexOfNoFaceTakesTheFallbackNormal) {
  Skin skin = MakeSkin(1.0f, 1);
  skin.m->skin_facenum[0] = 0;
  skin.m->skin_inflate[0] = 0.01f;
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeSkinMeshData(skin.m.get(), skin.d.get(), 0, &mesh));
  EXPECT_THAT(Vec(mesh.Vertex(1), 3), Pointwise(FloatNear(1e-6), {1.01f, 0.0f, 0.0f}));
  for (int k = 3; k < 7; ++k) EXPECT_TRUE(std::isfinite(mesh.Vertex(1)[k])) << k;
}

TEST(SkinMesh, TextureCoordinatesAreCopiedPerVertex) {
  Skin skin = MakeSkin(1.0f, 1);
  // Re-make the model with texture coordinates.
  skin.m = testing::MakeModel([&](kvModel& s) {
    s.nbody = 3;
    s.nskin = 1;
    s.nskinvert = 3;
    s.nskintexvert = 3;
    s.nskinface = 1;
    s.nskinbone = 1;
    s.nskinbonevert = 3;
  });
  kvModel* t = skin.m.get();
  t->skin_vertnum[0] = 3;
  t->skin_facenum[0] = 1;
  t->skin_bonenum[0] = 1;
  t->skin_texcoordadr[0] = 0;
  const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::copy_n(vertices, 9, t->skin_vert);
  t->skin_face[1] = 1;
  t->skin_face[2] = 2;
  t->skin_bonebodyid[0] = 1;
  t->skin_bonebindquat[0] = 1;
  t->skin_bonevertnum[0] = 3;
  for (int v = 0; v < 3; ++v) {
    t->skin_bonevertid[v] = v;
    t->skin_bonevertweight[v] = 1;
    // Only u is set, so vertex 2 has (0.5, 0).
    t->skin_texcoord[2 * v] = 0.25f * v;
  }
  // The earlier data was made for the model just replaced, so it is made anew.
  skin.d = testing::MakeData(t);
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeSkinMeshData(t, skin.d.get(), 0, &mesh));
  EXPECT_EQ(mesh.floats_per_vertex, 9);
  EXPECT_THAT(Vec(mesh.Vertex(2) + 7, 2), ElementsAre(0.5f, 0.0f));
}

// Each case breaks one field of a valid skin, mostly by the smallest step out of range: vertices
// and bodies both number 3, so id 3 is the first bad one. The last case claims texture coordinates
// in a model that has none.
TEST(SkinMesh, MalformedSkinsAreRefusedWithAMessage) {
  ErrorCapture errors;
  struct Case {
    void (*spoil)(kvModel*);
    const char* message;
  };
  const Case cases[] = {
      {[](kvModel* m) { m->skin_bonevertid[1] = 3; },
       "Invalid skin 0: influence vertex id outside the skin's vertices."},
      {[](kvModel* m) { m->skin_bonevertid[2] = -1; },
       "Invalid skin 0: influence vertex id outside the skin's vertices."},
      {[](kvModel* m) { m->skin_face[2] = 5; },
       "Invalid skin 0: face vertex id outside the skin's vertices."},
      {[](kvModel* m) { m->skin_bonebodyid[0] = 3; },
       "Invalid skin 0: bone body outside the model's bodies."},
      {[](kvModel* m) { m->skin_facenum[0] = 2; },
       "Invalid skin 0: faces outside the model's skin faces."},
      {[](kvModel* m) { m->skin_texcoordadr[0] = 0; },
       "Invalid skin 0: texture coordinates outside the model's skin texture coordinates."},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the expected list holds just that case's message.
    errors.Clear();
    Skin skin = MakeSkin(1.0f, 1);
    c.spoil(skin.m.get());
    InterleavedMeshData mesh;
    EXPECT_FALSE(MakeSkinMeshData(skin.m.get(), skin.d.get(), 0, &mesh));
    EXPECT_EQ(mesh.vertices, nullptr);
    EXPECT_THAT(errors.messages(), ElementsAre(c.message));
  }
}

}  // namespace
}  // namespace kinevo
