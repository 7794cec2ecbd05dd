/*
 * Checks SceneView and Renderable on a NOOP backend, where nothing is drawn, so results are read
 * back from engine state: layer masks, light and renderable counts, shadow flags, the projection
 * matrix. A test builds boxes or planes from meshes of the context's library, adds them to a
 * scene, then inspects the scene at once or sends a request through the context and looks at what
 * the pass left on the views. Adding a member links it both ways, so much of the work here is
 * about which side is destroyed first. Where captured errors are compared with a matcher, the
 * whole list must match, so a stray message fails the test too.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <filament/Camera.h>
#include <filament/Scene.h>
#include <filament/View.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/light.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_layers.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"
#include "tests/studio/render/scene_fixture.h"

namespace {

using kinevo::kAllLayers;
using kinevo::kDecorLayer;
using kinevo::kHazeLayer;
using kinevo::kSceneLayer;
using kinevo::kSelectedLayer;
using kinevo::kSkyboxLayer;
using kinevo::Light;
using kinevo::Renderable;
using kinevo::SceneView;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Both bits together: masking a view's visible layers with this gives 0, the skybox alone, or
// skybox and haze, and the tests below tell these apart.
constexpr uint8_t kSkyAndHaze = kSkyboxLayer | kHazeLayer;

// Scenes, renderables and textures made in a test body are built from the fixture's context_, and
// as locals they are destroyed before it. Moving one of them into a longer-lived place would break
// that order.
class Scenes : public NoopScene {
 protected:
  // The mesh is borrowed from the library's built-in set, so callers do not delete it.
  kinevo::Mesh* Box() {
    return context_.library()->GetBuiltinMeshes(2, 4, 1)->mesh(kinevo::BuiltinMesh::BOX);
  }
  // SetMesh is what gives the renderable its part, which the tests reach as parts()[0]. The two
  // zeros select the whole mesh.
  std::unique_ptr<Renderable> MakeBox() {
    auto renderable =
        std::make_unique<Renderable>(kvrfRenderableParams_{true, true, 0}, context_.cache());
    renderable->SetMesh(Box(), 0, 0);
    return renderable;
  }
  // Value-initialised, so the target is null and the headlight, skybox and haze are off until a
  // test sets them. The 800 x 600 viewport also fixes the aspect ratio that the projection check
  // relies on.
  kvrfRenderRequest_ Request(SceneView* scene, kvrDrawMode_ mode) {
    kvrfRenderRequest_ request{};
    request.scene = scene;
    request.camera = FrontCamera();
    request.viewport = {0, 0, 800, 600};
    request.draw_mode = mode;
    return request;
  }
};

// The scene counts its own headlight and haze as members, so both sets start at size 1 and later
// tests add that one to their expected sizes.
TEST_F(Scenes, ANewSceneHoldsItsHeadlightAndHaze) {
  SceneView scene(context_.library(), context_.cache());
  EXPECT_EQ(scene.lights().size(), 1u);
  EXPECT_EQ(scene.renderables().size(), 1u);
  EXPECT_FALSE(scene.headlight()->active());
  Renderable* haze = scene.haze();
  EXPECT_EQ(haze->geom_type(), kvGEOM_NONE);
  EXPECT_EQ(haze->priority(), 0);
  ASSERT_EQ(haze->parts().size(), 1u);
  // The mask is asked of the engine through the part's entity, so this shows what the views will
  // really filter by.
  EXPECT_EQ(manager().getLayerMask(InstanceOf(haze->parts()[0].entity)), kHazeLayer);
  EXPECT_EQ(scene.main_view()->getVisibleLayers(), kAllLayers);
  EXPECT_EQ(scene.plain_view()->getVisibleLayers(), kSceneLayer);
  EXPECT_FALSE(scene.plain_view()->isShadowingEnabled());
  EXPECT_FALSE(scene.plain_view()->isPostProcessingEnabled());
  EXPECT_EQ(scene.reflection_view()->getVisibleLayers(), kSkyboxLayer | kSceneLayer);
  // Mirroring turns the winding of each triangle around, so a view that draws reflections has to
  // swap front and back faces, or culling would drop the visible sides.
  EXPECT_TRUE(scene.reflection_view()->isFrontFaceWindingInverted());
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The early box dies while the scene is alive, the late box and the light outlive it. Each side
// therefore has to clear the link held by the other.
TEST_F(Scenes, MembersAttachOnceAndDetachInEitherOrderOfDestruction) {
  auto light = std::make_unique<Light>(
      context_.engine(),
      kvrfLightParams_{kvLIGHT_POINT, nullptr, {1, 1, 1}, 10, true, 10, 180, 0, 1024, 0});
  auto early = MakeBox();
  auto late = MakeBox();
  {
    SceneView scene(context_.library(), context_.cache());
    scene.AddToScene(light.get());
    // Adding the light again changes nothing: the sizes below are headlight + light = 2 and haze +
    // two boxes = 3.
    scene.AddToScene(light.get());
    scene.AddToScene(early.get());
    scene.AddToScene(late.get());
    EXPECT_EQ(scene.lights().size(), 2u);
    EXPECT_EQ(scene.renderables().size(), 3u);
    // The engine's count takes in the headlight as well, although nothing has switched it on.
    EXPECT_EQ(scene.engine_scene()->getLightCount(), 2u);
    scene.RemoveFromScene(light.get());
    // The second removal finds no member and must leave the headlight alone, hence a count of 1
    // and not 0.
    scene.RemoveFromScene(light.get());
    EXPECT_EQ(scene.engine_scene()->getLightCount(), 1u);
    EXPECT_EQ(light->scene(), nullptr);
    // Attached once more so that the scene is destroyed with the light still in it. Otherwise the
    // null check after the block would only repeat the one above.
    scene.AddToScene(light.get());

    early.reset();  // the member goes first: its hook takes it out of the scene
    EXPECT_EQ(scene.renderables().size(), 2u);
  }
  // The scene went first: the others were detached and forget it.
  EXPECT_EQ(late->scene(), nullptr);
  EXPECT_EQ(light->scene(), nullptr);
  // These destructors run with the scene already gone, so they must find no scene left to leave.
  late.reset();
  light.reset();
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A renderable whose transform is not finite has no place in the world: it is out of the engine
// scene, whose bounds (and so the shadows of every other object) it would spoil, until a finite
// pose or size brings it back, whether it was attached before or after.
TEST_F(Scenes, ARenderableWithoutAFiniteTransformIsOutOfTheEngineScene) {
  SceneView scene(context_.library(), context_.cache());
  // The baseline is what a new scene already holds, so the later counts speak only of the two
  // boxes.
  const size_t haze = scene.engine_scene()->getRenderableCount();
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float origin[3] = {0, 0, 0}, one[3] = {1, 1, 1};
  const float nan_position[3] = {NAN, 0, 0}, infinite_size[3] = {1, INFINITY, 1};
  auto posed = MakeBox();
  auto sized = MakeBox();
  // One box turns non-finite before it is attached and the other one after, which covers both the
  // check on adding and the check on a change of transform.
  posed->SetPose(nan_position, identity);
  scene.AddToScene(posed.get());
  scene.AddToScene(sized.get());
  // Only the sized box is in. The posed one is a member of the SceneView but is held back from the
  // engine scene.
  EXPECT_EQ(scene.engine_scene()->getRenderableCount(), haze + 1);
  sized->SetSize(infinite_size);
  EXPECT_EQ(scene.engine_scene()->getRenderableCount(), haze);
  // A finite value is enough to bring each box back, with no second AddToScene, and the count
  // rises by two.
  posed->SetPose(origin, identity);
  sized->SetSize(one);
  EXPECT_EQ(scene.engine_scene()->getRenderableCount(), haze + 2);
  sized->SetSize(infinite_size);
  scene.RemoveFromScene(sized.get());
  sized.reset();  // detached and destroyed while out of the engine scene
  EXPECT_EQ(scene.engine_scene()->getRenderableCount(), haze + 1);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The scene that got a member first keeps it. The other reports one error for each attempt and
// leaves its own sets as they were, so its destructor has nothing foreign to detach.
TEST_F(Scenes, AMemberOfAnotherSceneIsRefusedAndNotKept) {
  auto light = std::make_unique<Light>(
      context_.engine(),
      kvrfLightParams_{kvLIGHT_POINT, nullptr, {1, 1, 1}, 10, true, 10, 180, 0, 1024, 0});
  auto box = MakeBox();
  SceneView first(context_.library(), context_.cache());
  {
    // The inner block makes the second scene end while the light and the box still belong to the
    // first.
    SceneView second(context_.library(), context_.cache());
    first.AddToScene(light.get());
    first.AddToScene(box.get());
    second.AddToScene(light.get());
    second.AddToScene(box.get());
    EXPECT_THAT(errors_.messages(), ElementsAre("Cannot add light to multiple scenes.",
                                                "Cannot add renderable to multiple scenes."));
    EXPECT_EQ(second.lights().count(light.get()), 0u);
    EXPECT_EQ(second.renderables().count(box.get()), 0u);
    second.RemoveFromScene(light.get());  // not a member: nothing happens
    EXPECT_EQ(errors_.messages().size(), 2u);
  }
  // The second scene went without touching the members of the first.
  EXPECT_EQ(light->scene(), first.engine_scene());
  EXPECT_EQ(box->scene(), first.engine_scene());
  // Destroying the members takes them out of the first scene, which falls back to what it owns
  // itself.
  light.reset();
  box.reset();
  EXPECT_EQ(first.lights().size(), 1u);       // the headlight
  EXPECT_EQ(first.renderables().size(), 1u);  // the haze
}

TEST_F(Scenes, SkyboxNeedsACubeAndCanBeReplacedOrRemoved) {
  SceneView scene(context_.library(), context_.cache());
  // A strip of six square faces, one under the other: 48 / 6 = 8 rows each, equal to the width. No
  // pixels are uploaded, since the checks concern only the kind of texture.
  kvrfTexture_ cube(context_.engine(),
                    {8, 48, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_SKYBOX}, 0);
  kvrfTexture_ flat(context_.engine(), {8, 8, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_2D},
                    0);
  scene.SetSkybox(&cube);
  EXPECT_NE(scene.skybox(), nullptr);
  // Setting a skybox over an existing one replaces it without an error, even when the texture is
  // the same.
  scene.SetSkybox(&cube);
  EXPECT_NE(scene.skybox(), nullptr);
  scene.SetSkybox(nullptr);
  EXPECT_EQ(scene.skybox(), nullptr);
  EXPECT_THAT(errors_.messages(), IsEmpty());
  // The scene has no skybox at this point, so the refusal must leave it without one and report the
  // flat texture.
  scene.SetSkybox(&flat);
  EXPECT_EQ(scene.skybox(), nullptr);
  EXPECT_THAT(errors_.messages(), ElementsAre("A skybox needs a cube map texture."));
}

// The engine's mask for a part depends on two inputs, the mask set by the caller and the material.
// The steps build on each other, so their order matters.
TEST_F(Scenes, RenderableLayersFollowTheirMaskAndMaterial) {
  auto box = MakeBox();
  const auto part = InstanceOf(box->parts()[0].entity);
  EXPECT_EQ(manager().getLayerMask(part), kSkyboxLayer)
      << "the engine's default layer until a mask is set";
  // SetLayerMask returns the mask it replaces. The stored mask starts at 0, so setting 0 is no
  // change and the engine keeps its own default.
  EXPECT_EQ(box->SetLayerMask(0), 0);
  EXPECT_EQ(manager().getLayerMask(part), kSkyboxLayer);
  EXPECT_EQ(box->SetLayerMask(kSceneLayer), 0);
  EXPECT_EQ(manager().getLayerMask(part), kSceneLayer);
  // Now 0 differs from the stored kSceneLayer, so it does reach the engine and leaves the part on
  // no layer at all.
  EXPECT_EQ(box->SetLayerMask(0), kSceneLayer);
  EXPECT_EQ(manager().getLayerMask(part), 0);

  kvrfMaterial_ material = kvrf_defaultMaterial();
  material.decor = true;
  material.selected = true;
  box->SetMaterial(material);
  // Decor takes the place of the scene layer, while selection is a bit added on top. Clearing
  // decor below brings the scene layer back and keeps the selected bit.
  EXPECT_EQ(manager().getLayerMask(part), kDecorLayer | kSelectedLayer);
  material.decor = false;
  box->SetMaterial(material);
  EXPECT_EQ(manager().getLayerMask(part), kSceneLayer | kSelectedLayer);
  // A haze ratio of 0 moves the part from the scene layer to the haze layer. With the selection
  // cleared as well, that is the only bit left.
  material.haze_ratio = 0;
  material.selected = false;
  box->SetMaterial(material);
  EXPECT_EQ(manager().getLayerMask(part), kHazeLayer);
}

TEST_F(Scenes, SetMeshRangesAndRefusals) {
  auto box = MakeBox();
  // A count of 0 means everything from the offset on. A box has 12 triangles, so 36 indices, and
  // 36 - 10 leaves 26.
  box->SetMesh(Box(), 10, 0);
  EXPECT_EQ(box->parts()[0].count, 26u);
  EXPECT_EQ(box->geom_type(), 7);

  Renderable empty(kvrfRenderableParams_{}, context_.cache());
  empty.SetMesh(nullptr, 0, 0);
  kvrfMeshConfig_ config{};
  // The configuration describes three vertices with a position and says nothing of indices, so the
  // mesh has no index buffer and is refused. Both refusals happen before a part is made, which is
  // why parts() stays empty.
  config.max_vertices = 3;
  config.num_attributes = 1;
  config.attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  kinevo::Mesh unindexed(context_.engine(), config);
  empty.SetMesh(&unindexed, 0, 0);
  EXPECT_TRUE(empty.parts().empty());
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Cannot set mesh to nullptr.", "Invalid (null) index buffer."));
}

// Consecutive ids land far apart in a 24-bit range, so neighbours get clearly different colours.
// Each step adds about 0.618 of 2^24 and wraps: 8388608 + 10368889 - 16777216 = 1980281.
TEST(Segmentation, ColourIdsSpreadNeighbouringIds) {
  EXPECT_EQ(Renderable::SegmentationColorId(0), 8388608);
  EXPECT_EQ(Renderable::SegmentationColorId(1), 1980281);
  EXPECT_EQ(Renderable::SegmentationColorId(2), 12349171);
}

TEST_F(Scenes, RequestsBindShadowRulesAndPlanesSeenFromBelow) {
  SceneView scene(context_.library(), context_.cache());
  auto decor = MakeBox();
  kvrfMaterial_ material = kvrf_defaultMaterial();
  material.decor = true;
  decor->SetMaterial(material);
  auto plane = std::make_unique<Renderable>(kvrfRenderableParams_{true, true, 0}, context_.cache());
  plane->SetMesh(context_.library()->GetBuiltinMeshes(2, 4, 1)->mesh(kinevo::BuiltinMesh::PLANE), 0,
                 0);
  plane->set_geom_type(0);
  const float above[3] = {0, 0, 10}, identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  plane->SetPose(above, identity);  // the camera at z = 5 is below it
  scene.AddToScene(decor.get());
  scene.AddToScene(plane.get());

  kvrfRenderRequest_ request = Request(&scene, DRAW_MODE_DEFAULT);
  // The shadow flags are read only after this call, because preparing the frame is what settles
  // them. The empty second list asks for no pixels back.
  context_.Render({&request, 1}, {});
  const auto decor_part = InstanceOf(decor->parts()[0].entity);
  EXPECT_FALSE(manager().isShadowCaster(decor_part));
  EXPECT_FALSE(manager().isShadowReceiver(decor_part));
  const auto plane_part = InstanceOf(plane->parts()[0].entity);
  // Being seen from below stops the plane from receiving shadows but not from casting them.
  EXPECT_TRUE(manager().isShadowCaster(plane_part));
  EXPECT_FALSE(manager().isShadowReceiver(plane_part)) << "seen from below";
  EXPECT_NE(manager().getMaterialInstanceAt(decor_part, 0), nullptr);

  // A renderable the frame never prepared has nothing to bind.
  decor->BindForRequest();
  EXPECT_THAT(errors_.messages(), ElementsAre("No material instances to bind."));
}

TEST_F(Scenes, RenderPassChoosesViewsCameraHeadlightAndLayers) {
  SceneView scene(context_.library(), context_.cache());
  // Differs from the engine's default of 1, so a pass that changed it for the target without
  // putting it back would show below.
  scene.main_view()->setSampleCount(4);
  kinevo::RenderTarget target(context_.engine(),
                              {800, 600, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  // Four bytes for each pixel of the viewport, which has the same size as the target.
  std::vector<uint8_t> pixels(800 * 600 * 4);
  kvrfRenderRequest_ request = Request(&scene, DRAW_MODE_DEFAULT);
  request.target = &target;
  request.headlight = true;
  request.headlight_intensity = 1000;
  request.skybox = true;  // but the scene has none
  const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(), nullptr, nullptr};
  context_.Render({&request, 1}, {&read, 1});
  EXPECT_TRUE(scene.headlight()->active());
  EXPECT_EQ(scene.main_view()->getSampleCount(), 4) << "restored after the target request";
  EXPECT_EQ(scene.main_view()->getVisibleLayers() & kSkyAndHaze, 0);
  // Half-width from the viewport: (0.5 - -0.5) x 800 / 600 / 2 = 0.6667 at near 1.
  const auto projection = scene.main_camera()->getProjectionMatrix();
  // In a symmetric frustum this entry is near / half-width: 1 / 0.6667 = 1.5.
  EXPECT_NEAR(projection[0][0], 1.0 / (2.0 / 3.0), 1e-5);

  // The same scene is rendered again with the headlight off, to show that the state left by the
  // first request does not stick.
  request.headlight = false;
  request.target = nullptr;
  context_.Render({&request, 1}, {});
  EXPECT_FALSE(scene.headlight()->active());
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The haze needs all of these at once: a skybox in the scene, both request flags, a draw mode that
// shows the skybox, and a camera above the plane. Each render below changes one of them.
TEST_F(Scenes, InfinitePlanesPlaceTheHazeOnlyUnderASkybox) {
  SceneView scene(context_.library(), context_.cache());
  kvrfTexture_ cube(context_.engine(),
                    {8, 48, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_SKYBOX}, 0);
  auto ground =
      std::make_unique<Renderable>(kvrfRenderableParams_{true, true, 0}, context_.cache());
  ground->SetMesh(context_.library()->GetBuiltinMeshes(2, 4, 1)->mesh(kinevo::BuiltinMesh::PLANE),
                  0, 0);
  ground->set_geom_type(0);
  const float flat[3] = {0, 0, 1};  // no extent in x and y: an infinite plane
  ground->SetSize(flat);
  EXPECT_TRUE(ground->infinite_plane());
  ground->SetMaterial(kvrf_defaultMaterial());
  scene.AddToScene(ground.get());

  kvrfRenderRequest_ request = Request(&scene, DRAW_MODE_DEFAULT);
  request.skybox = true;
  request.haze = true;
  context_.Render({&request, 1}, {});
  EXPECT_EQ(scene.main_view()->getVisibleLayers() & kSkyAndHaze, 0) << "no skybox in the scene";

  scene.SetSkybox(&cube);
  context_.Render({&request, 1}, {});
  EXPECT_EQ(scene.main_view()->getVisibleLayers() & kSkyAndHaze, kSkyAndHaze);
  // The camera stands at (0, 0, 5) over a plane at z = 0, so the haze is centred at height 0 and
  // is 5 high.
  const Renderable::Trs& haze = scene.haze()->trs();
  EXPECT_FLOAT_EQ(haze.position[2], 0.0f) << "the foot point under the camera";
  EXPECT_FLOAT_EQ(haze.size[0], 70.0f);
  EXPECT_FLOAT_EQ(haze.size[2], 5.0f) << "the camera's height above the plane";

  request.haze = false;
  context_.Render({&request, 1}, {});
  EXPECT_EQ(scene.main_view()->getVisibleLayers() & kSkyAndHaze, kSkyboxLayer);

  // Switched on again so that the draw mode is the only thing that can hide the haze here.
  request.haze = true;
  request.draw_mode = DRAW_MODE_WIREFRAME;  // no skybox in this mode, so no haze either
  context_.Render({&request, 1}, {});
  EXPECT_EQ(scene.main_view()->getVisibleLayers() & kSkyAndHaze, 0);

  request.draw_mode = DRAW_MODE_DEFAULT;
  request.camera.pos[2] = -5;  // below the plane
  // The direction is turned along with the position, so the camera still faces the plane, now from
  // its underside. The skybox stays and only the haze goes.
  request.camera.forward[2] = 1;
  context_.Render({&request, 1}, {});
  EXPECT_EQ(scene.main_view()->getVisibleLayers() & kSkyAndHaze, kSkyboxLayer);
  EXPECT_THAT(errors_.messages(), IsEmpty());
  // The cube is declared after the scene and so destroyed before it. Dropping the skybox first
  // keeps the scene from holding a texture that is gone.
  scene.SetSkybox(nullptr);
}

TEST_F(Scenes, RequestsForAnotherSceneAreRefused) {
  SceneView scene(context_.library(), context_.cache());
  SceneView other(context_.library(), context_.cache());
  kvrfRenderRequest_ request = Request(&other, DRAW_MODE_DEFAULT);
  // Calls the scene itself rather than the context, so that the request can name a scene other
  // than the one asked to draw it.
  scene.Render(context_.renderer(), request);
  EXPECT_THAT(errors_.messages(), ElementsAre("Invalid scene for SceneView::Render."));
}

}  // namespace
