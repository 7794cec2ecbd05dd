// Planar reflections, the selection outline and the tone mappers on the NOOP back end: the
// reflection view-projection, the target pool, per-request entries, the outline's build-once rule.
#include <cmath>
#include <memory>
#include <vector>

#include <filament/View.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/engine_churn.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/outline_pass.h"
#include "studio/render/planar_reflections.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_layers.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"
#include "studio/render/tone_mapper.h"
#include "tests/studio/render/scene_fixture.h"

namespace {

using filament::math::float4;
using filament::math::mat4f;
using kinevo::ComputeViewProjection;
using kinevo::PlanarReflections;
using kinevo::Renderable;
using kinevo::SceneView;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

kvvGLCamera_ Camera() {
  kvvGLCamera_ camera{};
  camera.pos[2] = 5;
  camera.forward[2] = -1;
  camera.up[1] = 1;
  camera.frustum_bottom = -0.1f;
  camera.frustum_top = 0.1f;
  camera.frustum_near = 0.5f;
  camera.frustum_far = 50;
  return camera;
}

TEST(ViewProjection, PerspectiveHasAnInfiniteFarPlane) {
  const mat4f m = ComputeViewProjection(Camera(), 800, 600);
  // The view only moves z by -5 here, so the projection's columns show through.
  EXPECT_FLOAT_EQ(m[0][0], float(2 * 0.5 / (2 * (0.2 * 800 / 600 * 0.5))));
  EXPECT_FLOAT_EQ(m[1][1], 2 * 0.5f / 0.2f);
  EXPECT_FLOAT_EQ(m[2][3], -1);
  EXPECT_FLOAT_EQ(m[3][2], -2 * 0.5f + 5);  // -2n, plus the view's move through column 2
  EXPECT_FLOAT_EQ(m[3][3], 5);
  // A point on the axis 1 unit in front of the camera lands in the centre.
  const float4 clip = m * float4{0, 0, 4, 1};
  EXPECT_NEAR(clip.x / clip.w, 0, 1e-6);
  EXPECT_NEAR(clip.y / clip.w, 0, 1e-6);
}

TEST(ViewProjection, OrthographicKeepsWOne) {
  kvvGLCamera_ camera = Camera();
  camera.orthographic = 1;
  camera.frustum_width = 2;
  const mat4f m = ComputeViewProjection(camera, 800, 600);
  EXPECT_FLOAT_EQ(m[3][3], 1);
  EXPECT_FLOAT_EQ(m[2][3], 0);
  EXPECT_FLOAT_EQ(m[0][0], 0.5f);  // half-width 2 as given, not from the aspect ratio
}

TEST(ViewProjection, UpAlongTheViewDirectionStillGivesAFiniteMatrix) {
  kvvGLCamera_ camera = Camera();
  camera.up[1] = 0;
  camera.up[2] = 1;  // parallel to forward
  const mat4f m = ComputeViewProjection(camera, 64, 64);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(m[c][r])) << c << "," << r;
  }
  EXPECT_FLOAT_EQ(m[2][3], -1);
}

TEST(ToneMappers, CodesMapToTheirCurvesAndOthersAreRefused) {
  ErrorCapture errors;
  using Kind = kinevo::compat::ToneMapper::Kind;
  using Curve = filament::ColorGrading::ToneMapping;
  const struct {
    int code;
    Kind kind;
    Curve curve;
  } cases[] = {{0, Kind::kPbrNeutral, Curve::LINEAR},
               {1, Kind::kAces, Curve::ACES},
               {2, Kind::kAcesLegacy, Curve::ACES_LEGACY},
               {3, Kind::kFilmic, Curve::FILMIC},
               {4, Kind::kLinear, Curve::LINEAR}};
  for (const auto& c : cases) {
    const auto tone_mapper = kinevo::MakeToneMapper(c.code);
    ASSERT_TRUE(tone_mapper) << c.code;
    EXPECT_EQ(tone_mapper->kind, c.kind) << c.code;
    EXPECT_EQ(tone_mapper->curve, c.curve) << c.code;
  }
  EXPECT_THAT(errors.messages(), IsEmpty());
  EXPECT_EQ(kinevo::MakeToneMapper(5), nullptr);
  EXPECT_EQ(kinevo::MakeToneMapper(-1), nullptr);
  EXPECT_THAT(errors.messages(),
              ElementsAre("Unsupported tone mapper type", "Unsupported tone mapper type"));
}

class Effects : public NoopScene {
 protected:
  std::unique_ptr<Renderable> Make(int geom_type, const kvrfMaterial_& material) {
    auto r = std::make_unique<Renderable>(kvrfRenderableParams_{}, context_.cache());
    r->SetGeomMesh(geom_type, 2, 4, 1);
    r->SetMaterial(material);
    scene_.AddToScene(r.get());
    return r;
  }
  kvrfRenderRequest_ Request(int width, int height) {
    kvrfRenderRequest_ request{};
    request.scene = &scene_;
    request.camera = FrontCamera();
    request.viewport = {0, 0, width, height};
    request.reflections = true;
    return request;
  }
  static kvrfMaterial_ Mirror() {
    kvrfMaterial_ m = kvrf_defaultMaterial();
    m.reflectance = 0.5f;
    return m;
  }

  SceneView scene_{context_.library(), context_.cache()};
};

TEST_F(Effects, EachReflectiveRenderableGetsItsOwnPooledTargetFrameAfterFrame) {
  auto plane = Make(kvGEOM_PLANE, Mirror());
  auto box = Make(kvGEOM_BOX, Mirror());
  auto plain = Make(kvGEOM_BOX, kvrf_defaultMaterial());
  PlanarReflections* reflections = scene_.planar_reflections();
  const kvrfRenderRequest_ request = Request(320, 240);
  context_.Render({&request, 1}, {});
  ASSERT_EQ(reflections->entries().size(), 2u);
  ASSERT_EQ(reflections->pool_size(), 2u);
  kinevo::RenderTarget* first = reflections->target(0);
  kinevo::RenderTarget* second = reflections->target(1);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->width(), 320);
  EXPECT_EQ(second->height(), 240);
  // After the frame each reflective renderable holds its reflective instance.
  for (const auto& entry : reflections->entries()) {
    EXPECT_EQ(entry.renderable->applied().key, entry.key);
    EXPECT_NE(entry.key, 0u);
  }
  context_.Render({&request, 1}, {});
  EXPECT_EQ(reflections->pool_size(), 2u);
  EXPECT_EQ(reflections->target(0), first);
  EXPECT_EQ(reflections->target(1), second);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(Effects, ReflectionsNeedTheFlagTheDefaultModeAndAPlaneOrBox) {
  auto sphere = Make(kvGEOM_SPHERE, Mirror());
  auto box = Make(kvGEOM_BOX, Mirror());
  kvrfRenderRequest_ request = Request(64, 64);
  request.reflections = false;
  context_.Render({&request, 1}, {});
  EXPECT_TRUE(scene_.planar_reflections()->entries().empty());
  request.reflections = true;
  request.draw_mode = DRAW_MODE_DEFAULT_NO_TEXTURES;
  context_.Render({&request, 1}, {});
  EXPECT_TRUE(scene_.planar_reflections()->entries().empty());
  request.draw_mode = DRAW_MODE_DEFAULT;
  context_.Render({&request, 1}, {});
  ASSERT_EQ(scene_.planar_reflections()->entries().size(), 1u) << "the box, not the sphere";
  EXPECT_EQ(scene_.planar_reflections()->entries()[0].renderable, box.get());
}

// Two requests of one scene: each gets its own entry and target, made from its own camera, and
// each request binds its own reflective instance.
TEST_F(Effects, EveryRequestReflectsWithItsOwnCamera) {
  auto plane = Make(kvGEOM_PLANE, Mirror());
  kvrfRenderRequest_ requests[2] = {Request(64, 64), Request(32, 16)};
  requests[1].camera.pos[0] = 2;
  context_.Render(requests, {});
  const auto& entries = scene_.planar_reflections()->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].request, &requests[0]);
  EXPECT_EQ(entries[1].request, &requests[1]);
  EXPECT_NE(entries[0].key, entries[1].key);
  EXPECT_EQ(scene_.planar_reflections()->target(1)->width(), 32);
  EXPECT_EQ(plane->applied().key, entries[1].key) << "the last request drew with its own";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A floor and four mirrored boxes each get their entry and target, whatever the camera: each
// request used to draw only four, and which mirror went without changed as the camera moved.
TEST_F(Effects, EveryReflectorOfASmallSceneGetsItsEntryFromEveryCamera) {
  std::vector<std::unique_ptr<Renderable>> mirrors;
  for (int i = 0; i < 4; ++i) {
    mirrors.push_back(Make(kvGEOM_BOX, Mirror()));
    const float position[3] = {1.5f * float(i) - 2.25f, 0, -2};
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float size[3] = {0.4f, 0.4f, 0.05f};
    mirrors.back()->SetPose(position, rotation);
    mirrors.back()->SetSize(size);
  }
  mirrors.push_back(Make(kvGEOM_PLANE, Mirror()));  // size 0: an infinite floor
  for (const float x : {-3.0f, 0.0f, 3.0f}) {
    kvrfRenderRequest_ request = Request(64, 64);
    request.camera.pos[0] = x;
    context_.Render({&request, 1}, {});
    std::vector<Renderable*> drawn;
    for (const auto& entry : scene_.planar_reflections()->entries()) {
      drawn.push_back(entry.renderable);
    }
    EXPECT_THAT(drawn, UnorderedElementsAre(mirrors[0].get(), mirrors[1].get(), mirrors[2].get(),
                                            mirrors[3].get(), mirrors[4].get()))
        << "camera at x = " << x;
    EXPECT_EQ(scene_.planar_reflections()->pool_size(), 5u);
  }
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Each reflection is one more pass over the scene and one more target of the request's size.
// Past the frame's bounds on both, a request draws the reflections that look largest (an
// infinite plane first, then by size over distance), and the others draw without theirs.
TEST_F(Effects, PastTheBoundsARequestDrawsTheLargestReflections) {
  const size_t count = PlanarReflections::kMaxEntries + 6;
  std::vector<std::unique_ptr<Renderable>> boxes;
  for (size_t i = 0; i < count; ++i) {
    boxes.push_back(Make(kvGEOM_BOX, Mirror()));
    const float position[3] = {0, 0, -1.0f - 0.5f * float(count - 1 - i)};  // the last is nearest
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float size[3] = {0.5f, 0.5f, 0.5f};
    boxes.back()->SetPose(position, rotation);
    boxes.back()->SetSize(size);
  }
  auto floor = Make(kvGEOM_PLANE, Mirror());
  const float far_away[3] = {0, 0, -100};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float no_size[3] = {0, 0, 1};
  floor->SetPose(far_away, identity);
  floor->SetSize(no_size);
  ASSERT_TRUE(floor->infinite_plane());

  // The count bound: the floor and the nearest boxes.
  kvrfRenderRequest_ request = Request(64, 64);
  context_.Render({&request, 1}, {});
  std::vector<Renderable*> expected;
  for (size_t i = count - PlanarReflections::kMaxEntries + 1; i < count; ++i) {
    expected.push_back(boxes[i].get());
  }
  expected.push_back(floor.get());
  std::vector<Renderable*> drawn;
  for (const auto& entry : scene_.planar_reflections()->entries()) {
    drawn.push_back(entry.renderable);
  }
  EXPECT_THAT(drawn, UnorderedElementsAreArray(expected));
  // The others were bound without a reflection.
  EXPECT_EQ(boxes[0]->material().reflectance, 0.5f);
  EXPECT_NE(boxes[0]->applied().key, 0u);
  for (const auto& entry : scene_.planar_reflections()->entries()) {
    EXPECT_NE(boxes[0]->applied().key, entry.key);
  }

  // The byte bound: targets of 8192 x 8192 (512 MiB each) leave room for two.
  request = Request(8192, 8192);
  context_.Render({&request, 1}, {});
  drawn.clear();
  for (const auto& entry : scene_.planar_reflections()->entries()) {
    drawn.push_back(entry.renderable);
  }
  EXPECT_THAT(drawn, UnorderedElementsAre(boxes[count - 1].get(), floor.get()));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Pool targets take texture slots of the context like any texture. When a program holds nearly
// all of them, the frame's entries end where no target can be made, without a report (the next
// target used to be refused with an error, which a Python caller receives as an exception).
TEST_F(Effects, EntriesEndWhereTheContextHasNoTextureSlotsLeft) {
  std::vector<std::unique_ptr<Renderable>> mirrors;
  for (int i = 0; i < 3; ++i) mirrors.push_back(Make(kvGEOM_BOX, Mirror()));
  filament::Engine* engine = context_.engine();
  std::vector<kinevo::TexturePtr> held;
  while (kinevo::LiveTextures(engine) < kinevo::kMaxLiveTextures - 3) {
    held.emplace_back(
        new kvrfTexture_(engine, {1, 1, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0));
  }
  kvrfRenderRequest_ request = Request(16, 16);
  context_.Render({&request, 1}, {});
  ASSERT_EQ(scene_.planar_reflections()->entries().size(), 1u) << "room for one target";
  EXPECT_EQ(kinevo::LiveTextures(engine), kinevo::kMaxLiveTextures - 1);
  EXPECT_THAT(errors_.messages(), IsEmpty());
  // With the slots back, every mirror gets its entry again.
  held.clear();
  context_.Render({&request, 1}, {});
  EXPECT_EQ(scene_.planar_reflections()->entries().size(), 3u);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(Effects, OutlineIsBuiltOncePerViewportSize) {
  kvrfMaterial_ selected = kvrf_defaultMaterial();
  selected.selected = true;
  auto box = Make(kvGEOM_BOX, selected);
  kvrfRenderRequest_ request = Request(64, 48);
  context_.Render({&request, 1}, {});
  kinevo::OutlinePass* outline = scene_.outline_pass();
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->builds(), 1);
  EXPECT_EQ(outline->width(), 64);
  EXPECT_EQ(outline->height(), 48);
  EXPECT_EQ(box->applied().key, scene_.outline_key()) << "selected objects draw flattened";
  context_.Render({&request, 1}, {});
  EXPECT_EQ(outline->builds(), 1);
  request.viewport.width = 80;
  context_.Render({&request, 1}, {});
  context_.Render({&request, 1}, {});
  EXPECT_EQ(outline->builds(), 2);
  EXPECT_EQ(outline->width(), 80);
  EXPECT_EQ(outline->view(1)->getVisibleLayers(), kinevo::kSelectedLayer);
  EXPECT_EQ(outline->view(0)->getVisibleLayers(), kinevo::kSceneLayer);
  // An empty viewport empties the pass.
  request.viewport.height = 0;
  context_.Render({&request, 1}, {});
  EXPECT_EQ(outline->width(), 0);
  EXPECT_EQ(outline->view(0), nullptr);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Requests of two sizes in one frame: each size keeps its own passes, built once.
TEST_F(Effects, TwoRequestSizesKeepTheirOwnOutlines) {
  kvrfMaterial_ selected = kvrf_defaultMaterial();
  selected.selected = true;
  auto box = Make(kvGEOM_BOX, selected);
  const kvrfRenderRequest_ requests[2] = {Request(64, 48), Request(32, 32)};
  context_.Render(requests, {});
  context_.Render(requests, {});
  ASSERT_EQ(scene_.outline_pass_count(), 2u);
  EXPECT_EQ(scene_.outline_pass()->builds(), 1);
  EXPECT_EQ(scene_.outline_pass()->width(), 64);
  const kvrfRenderRequest_ one = Request(32, 32);
  context_.Render({&one, 1}, {});
  ASSERT_EQ(scene_.outline_pass_count(), 1u);
  EXPECT_EQ(scene_.outline_pass()->width(), 32);
  EXPECT_EQ(scene_.outline_pass()->builds(), 1) << "the 32 x 32 passes were kept";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(Effects, NothingSelectedBuildsNoOutline) {
  auto box = Make(kvGEOM_BOX, kvrf_defaultMaterial());
  const kvrfRenderRequest_ request = Request(64, 64);
  context_.Render({&request, 1}, {});
  EXPECT_EQ(scene_.outline_pass(), nullptr);
}

}  // namespace
