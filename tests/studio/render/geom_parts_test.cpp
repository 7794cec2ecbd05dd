// Built-in pictures of engine geoms: which members a renderable draws, and where the parts of
// capsules, cylinders and arrows go.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <filament/Scene.h>
#include <filament/TransformManager.h>
#include <math/vec3.h>
#include <math/vec4.h>

#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/scene_fixture.h"
#include "studio/render/geom_parts.h"
#include "studio/render/mesh.h"
#include "studio/render/renderable.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"

namespace {

using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;
using kinevo::BuiltinMesh;
using kinevo::GeomPartTransform;
using kinevo::Renderable;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A half turn computed in single precision leaves this residue where an exact turn would have 0.
// ExpectMatrix compares within a few units in the last place, so the turned parts must list terms
// such as 0.1f * kS; a plain 0 there would fail.
constexpr float kS = 1.2246469e-16f;  // sin(pi) in single precision

// Rotation and position keep the defaults of Trs. The expected values below hold only while those
// defaults are no turn and no move.
Renderable::Trs Sized(float sx, float sy, float l) {
  Renderable::Trs trs;
  trs.size[0] = sx;
  trs.size[1] = sy;
  trs.size[2] = l;
  return trs;
}

// The w of 1 lets the translation column act on the point. The facing checks below multiply by a w
// of 0 instead, which leaves only turn and scale.
float3 Apply(const mat4f& m, float3 p) { return (m * float4{p, 1}).xyz; }

// The tolerance is absolute, so rounding in thirds and sixths passes, and so does the residue of a
// half turn.
void ExpectNear(float3 actual, float3 expected, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << what << " [" << i << "]";
}

// Takes 16 values column by column: element (c, r) is at 4 * c + r, so the translation is at
// indices 12 to 14. The comparison is relative to each value's size, so even terms near 1e-17 must
// be given.
void ExpectMatrix(const mat4f& actual, const std::vector<float>& columns, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_FLOAT_EQ(actual[c][r], columns[size_t(4 * c + r)]) << what << " col " << c << " row " << r;
    }
  }
}

// The third size is half the body's length without the caps: the tube's ends at z = 1 and -1 land
// at 0.5 and -0.5.
TEST(GeomPartTransforms, CapsuleCapsSitOnTheEndsOfItsBody) {
  const Renderable::Trs trs = Sized(0.1f, 0.1f, 0.5f);
  const mat4f body = GeomPartTransform(kvGEOM_CAPSULE, 0, trs);
  ExpectNear(Apply(body, {1, 0, 1}), {0.1f, 0, 0.5f}, "body top rim");
  ExpectNear(Apply(body, {0, 1, -1}), {0, 0.1f, -0.5f}, "body bottom rim");
  // Upper cap: P T(0,0,L) S(sx,sy,r), the dome's apex 0.1 above z = 0.5.
  ExpectMatrix(GeomPartTransform(kvGEOM_CAPSULE, 1, trs),
               {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0.5f, 1}, "upper cap");
  // Lower cap: P T(0,0,-L) R S(sx,sy,r), the same dome turned to -z.
  ExpectMatrix(GeomPartTransform(kvGEOM_CAPSULE, 2, trs),
               {0.1f, 0, 0, 0, 0, -0.1f, 0.1f * kS, 0, 0, -0.1f * kS, -0.1f, 0, 0, 0, -0.5f, 1},
               "lower cap");
  // The apex (0, 0, 1) is scaled to 0.1, turned to -0.1 and moved by -0.5, which gives -0.6. The
  // caps thus add the radius to the half length.
  ExpectNear(Apply(GeomPartTransform(kvGEOM_CAPSULE, 2, trs), {0, 0, 1}), {0, 0, -0.6f}, "lower apex");
}

// The unequal radii 0.2 and 0.3 would show a swap of x and y. The disks keep the body's z scale of
// 0.7 although they are flat, and the bottom one is turned half about x, which negates its y and z
// columns and leaves the kS terms.
TEST(GeomPartTransforms, CylinderDisksLieOnBothEndsScaledLikeTheBody) {
  const Renderable::Trs trs = Sized(0.2f, 0.3f, 0.7f);
  ExpectMatrix(GeomPartTransform(kvGEOM_CYLINDER, 0, trs),
               {0.2f, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 0.7f, 0, 0, 0, 0, 1}, "body");
  ExpectMatrix(GeomPartTransform(kvGEOM_CYLINDER, 1, trs),
               {0.2f, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 0.7f, 0, 0, 0, 0.7f, 1}, "top disk");
  ExpectMatrix(GeomPartTransform(kvGEOM_CYLINDER, 2, trs),
               {0.2f, 0, 0, 0, 0, -0.3f, 0.3f * kS, 0, 0, -0.7f * kS, -0.7f, 0, 0, 0, -0.7f, 1},
               "bottom disk");
}

// With a length of 1 the picture spans z = 0 to 0.5: the shaft takes the first third and the head
// the sixth after it. The tube's own range of -1 to 1 therefore has to be scaled by 1/6 and moved
// by 1/6.
TEST(GeomPartTransforms, ArrowShaftThenWiderHeadAlongItsLength) {
  const Renderable::Trs trs = Sized(0.1f, 0.1f, 1);
  const mat4f shaft = GeomPartTransform(kvGEOM_ARROW, 0, trs);
  ExpectNear(Apply(shaft, {1, 0, -1}), {0.1f, 0, 0}, "shaft start");
  ExpectNear(Apply(shaft, {0, 1, 1}), {0, 0.1f, 1.0f / 3}, "shaft end");
  const mat4f head = GeomPartTransform(kvGEOM_ARROW, 1, trs);
  // The head is 1.75 times as wide as the shaft: 0.1 becomes 0.175.
  ExpectNear(Apply(head, {1, 0, 0}), {0.175f, 0, 1.0f / 3}, "head base rim");
  ExpectNear(Apply(head, {0, 0, 1}), {0, 0, 0.5f}, "head apex");
  const mat4f head_base = GeomPartTransform(kvGEOM_ARROW, 2, trs);
  // The half turn about x that makes the disk face backwards also sends +y to -y, hence the
  // negative 0.175.
  ExpectNear(Apply(head_base, {0, 1, 0}), {0, -0.175f, 1.0f / 3}, "head base disk, turned");
  // With w = 0 the result is the direction of the disk's +z axis. Its length is the part's z scale
  // of 1/6, as the matrix does not normalise it.
  ExpectNear((head_base * float4{0, 0, 1, 0}).xyz, {0, 0, -1.0f / 6}, "head base faces -z");
  const mat4f shaft_base = GeomPartTransform(kvGEOM_ARROW, 3, trs);
  ExpectNear(Apply(shaft_base, {1, 0, 0}), {0.1f, 0, 0}, "shaft base at z = 0");
  ExpectNear((shaft_base * float4{0, 0, 1, 0}).xyz, {0, 0, -1.0f / 6}, "shaft base faces -z");
}

TEST(GeomPartTransforms, Arrow1HeadIsAsWideAsItsShaft) {
  const Renderable::Trs trs = Sized(0.1f, 0.2f, 1);
  ExpectNear(Apply(GeomPartTransform(kvGEOM_ARROW1, 1, trs), {1, 1, 0}), {0.1f, 0.2f, 1.0f / 3}, "head rim");
  ExpectNear(Apply(GeomPartTransform(kvGEOM_ARROW1, 1, trs), {0, 0, 1}), {0, 0, 0.5f}, "head apex");
  // This type has no disk under its head, so its shaft base is part 2 where the plain arrow has it
  // as part 3. The matrix of one type is the expected value for the other.
  ExpectMatrix(GeomPartTransform(kvGEOM_ARROW1, 2, trs), [] {
    mat4f m = GeomPartTransform(kvGEOM_ARROW, 3, Sized(0.1f, 0.2f, 1));
    // The 16 floats are copied in the matrix's own column order, which is the order ExpectMatrix
    // indexes.
    return std::vector<float>(&m[0][0], &m[0][0] + 16);
  }(), "shaft base as the arrow's");
}

// The forward head ends at 0.5 as on the plain arrow, while the backward one starts at z = 0 and
// reaches -1/6, so the whole picture is 2/3 long for a length of 1.
TEST(GeomPartTransforms, Arrow2HasAHeadAtEachEnd) {
  const Renderable::Trs trs = Sized(0.1f, 0.1f, 1);
  ExpectNear(Apply(GeomPartTransform(kvGEOM_ARROW2, 1, trs), {0, 0, 1}), {0, 0, 0.5f}, "forward apex");
  const mat4f back = GeomPartTransform(kvGEOM_ARROW2, 2, trs);
  ExpectNear(Apply(back, {1, 0, 0}), {0.175f, 0, 0}, "backward head base rim at z = 0");
  ExpectNear(Apply(back, {0, 0, 1}), {0, 0, -1.0f / 6}, "backward apex");
  // Part numbers differ from the plain arrow's: the second head takes index 2 and pushes the
  // forward head's base disk to 3.
  ExpectNear(Apply(GeomPartTransform(kvGEOM_ARROW2, 3, trs), {1, 0, 0}), {0.175f, 0, 1.0f / 3}, "forward base");
  const mat4f disk = GeomPartTransform(kvGEOM_ARROW2, 4, trs);
  ExpectNear(Apply(disk, {1, 0, 0}), {0.1f, 0, 0}, "shaft-wide disk");
  ExpectNear((disk * float4{0, 0, 1, 0}).xyz, {0, 0, 1.0f / 6}, "facing +z");
}

// Checks the order of the steps: a part is first placed along the geom's own axis, then turned and
// moved with the geom.
TEST(GeomPartTransforms, PoseRotatesAndMovesEveryPart) {
  Renderable::Trs trs = Sized(0.1f, 0.1f, 0.5f);
  // A quarter turn about x (column-major): local z becomes -y; then a move to (1, 2, 3).
  const float rotation[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
  std::copy(rotation, rotation + 9, trs.rotation);
  trs.position[0] = 1;
  trs.position[1] = 2;
  trs.position[2] = 3;
  // The cap's offset (0, 0, 0.5) turns into (0, -0.5, 0), and the move makes it (1, 1.5, 3).
  // Turning after the move would give (1, -3.5, 2) instead.
  ExpectNear(Apply(GeomPartTransform(kvGEOM_CAPSULE, 1, trs), {0, 0, 0}), {1, 1.5f, 3}, "upper cap centre");
}

// ErrorCapture has to be alive before the first call, because it makes the report return and so
// lets the fallback matrix be seen. That fallback is the bare size scale, for arrows too, not the
// shortened shaft of their part 0.
TEST(GeomPartTransforms, UnknownPartIndexIsReportedAndDrawnAsTheBody) {
  ErrorCapture errors;
  const Renderable::Trs trs = Sized(0.1f, 0.2f, 0.3f);
  const std::vector<float> body = {0.1f, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 0.3f, 0, 0, 0, 0, 1};
  const struct {
    int type, part;
    const char* message;
  } cases[] = {
      {kvGEOM_CAPSULE, 3, "Invalid index for capsule geom: 3 (expected [0,2])"},
      {kvGEOM_CYLINDER, -1, "Invalid index for cylinder geom: -1 (expected [0,2])"},
      {kvGEOM_ARROW, 4, "Invalid index for arrow geom: 4 (expected [0,3])"},
      {kvGEOM_ARROW1, 3, "Invalid index for arrow1 geom: 3 (expected [0,2])"},
      {kvGEOM_ARROW2, 5, "Invalid index for arrow2 geom: 5 (expected [0,4])"},
  };
  for (const auto& c : cases) {
    // The messages collect in one static list. Clearing it for each case makes ElementsAre prove
    // that a call reports exactly once.
    errors.Clear();
    ExpectMatrix(GeomPartTransform(c.type, c.part, trs), body, c.message);
    EXPECT_THAT(errors.messages(), ElementsAre(c.message));
  }
}

// On a renderable: the members drawn, the plane's hidden disk and the part transforms in use.
class GeomMeshes : public NoopScene {
 protected:
  // Keeps the order and the repeats of the parts, so a cylinder must list its disk twice.
  std::vector<kinevo::Mesh*> Members(const Renderable& r) {
    std::vector<kinevo::Mesh*> meshes;
    for (const auto& part : r.parts()) meshes.push_back(part.mesh);
    return meshes;
  }
  // The three numbers must match those given to SetGeomMesh below. The tests compare mesh
  // pointers, which relies on the library handing out the same meshes for the same numbers.
  kinevo::Mesh* Member(BuiltinMesh m) {
    return context_.library()->GetBuiltinMeshes(4, 8, 2)->mesh(m);
  }
};

TEST_F(GeomMeshes, EachTypeDrawsItsMembersWhole) {
  using M = BuiltinMesh;
  const struct {
    int type;
    std::vector<BuiltinMesh> members;
  } cases[] = {
      {kvGEOM_PLANE, {M::PLANE, M::DISK}},
      {kvGEOM_SPHERE, {M::SPHERE}},
      {kvGEOM_CAPSULE, {M::TUBE, M::DOME_V_FLIPPED, M::DOME_U_FLIPPED}},
      {kvGEOM_ELLIPSOID, {M::SPHERE}},
      {kvGEOM_CYLINDER, {M::TUBE, M::DISK, M::DISK}},
      {kvGEOM_BOX, {M::BOX}},
      {kvGEOM_ARROW, {M::TUBE, M::CONE, M::DISK, M::DISK}},
      {kvGEOM_ARROW1, {M::TUBE, M::CONE, M::DISK}},
      {kvGEOM_ARROW2, {M::TUBE, M::CONE, M::CONE, M::DISK, M::DISK}},
      {kvGEOM_LINE, {M::LINE}},
      {kvGEOM_LINEBOX, {M::LINE_BOX}},
      {kvGEOM_TRIANGLE, {M::TRIANGLE}},
  };
  // One renderable goes through all the types, so a part left over from the type before would make
  // the member lists differ.
  Renderable r(kvrfRenderableParams_{}, context_.cache());
  for (const auto& c : cases) {
    r.SetGeomMesh(c.type, 4, 8, 2);
    std::vector<kinevo::Mesh*> expected;
    for (BuiltinMesh m : c.members) expected.push_back(Member(m));
    EXPECT_EQ(Members(r), expected) << "type " << c.type;
    EXPECT_EQ(r.geom_type(), c.type);
    // Each part must cover its mesh's whole index range and have an entity of its own to draw.
    for (const auto& part : r.parts()) {
      EXPECT_EQ(part.offset, 0u);
      EXPECT_EQ(part.count, uint32_t(part.mesh->config().max_indices));
      EXPECT_FALSE(part.entity.isNull());
    }
    // The value is a bit mask over the parts: 2 is bit 1, the plane's disk at index 1. The disk
    // stays a member but is not shown here.
    EXPECT_EQ(r.applied().hidden, c.type == kvGEOM_PLANE ? 2 : 0) << "type " << c.type;
  }
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The size is set after the mesh, so this checks that a later change reaches the engine's
// transforms of parts that already exist.
TEST_F(GeomMeshes, CapsulePartsFollowPoseAndSize) {
  Renderable r(kvrfRenderableParams_{}, context_.cache());
  r.SetGeomMesh(kvGEOM_CAPSULE, 4, 8, 2);
  const float size[3] = {0.1f, 0.1f, 0.5f};
  r.SetSize(size);
  auto& transforms = context_.engine()->getTransformManager();
  const mat4f upper = transforms.getWorldTransform(transforms.getInstance(r.parts()[1].entity));
  ExpectNear(upper[3].xyz, {0, 0, 0.5f}, "upper cap centre");
  // The cap's z scale is the radius 0.1, not the half length 0.5; otherwise the dome would be
  // stretched.
  EXPECT_FLOAT_EQ(upper[2][2], 0.1f);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(GeomMeshes, UnsupportedTypeLeavesNoPartsAndAgainReplacesEverything) {
  Renderable r(kvrfRenderableParams_{}, context_.cache());
  kinevo::SceneView scene(context_.library(), context_.cache());
  scene.AddToScene(&r);
  r.SetGeomMesh(kvGEOM_ARROW2, 4, 8, 2);
  // The count is taken as a baseline, so the checks below do not depend on what else the scene
  // holds.
  const size_t with_arrow = scene.engine_scene()->getRenderableCount();
  r.SetGeomMesh(kvGEOM_MESH, 4, 8, 2);
  EXPECT_THAT(errors_.messages(), ElementsAre("Unsupported geom type: 7"));
  EXPECT_TRUE(r.parts().empty());
  // All five parts of the double arrow have left the scene. The renderable itself stays attached,
  // so the box's single part joins without another AddToScene: minus 5, plus 1 gives minus 4.
  EXPECT_EQ(scene.engine_scene()->getRenderableCount(), with_arrow - 5);
  r.SetGeomMesh(kvGEOM_BOX, 4, 8, 2);
  EXPECT_EQ(scene.engine_scene()->getRenderableCount(), with_arrow - 4) << "still in the scene";
}

}  // namespace
