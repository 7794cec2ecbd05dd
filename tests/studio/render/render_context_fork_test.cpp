/*
 * Checks what a render context does on both sides of a fork. Each test renders one frame in the
 * parent, forks, and has the child report through its exit code. The first test uses the inherited
 * objects in the child and then goes on drawing in the parent; the second builds a separate set of
 * objects in the child.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/builtin_mesh_set.h"
#include "studio/render/engine_process.h"
#include "studio/render/light.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"
#include "tests/forked_child.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/front_camera.h"
#include "tests/studio/render/test_assets.h"

namespace {

using filament::backend::Backend;
using kinevo::RenderContext;
using kinevo::testing::RunInForkedChild;
using ::testing::IsEmpty;

constexpr int32_t kForkTargetSize = 8;

// A context and one object of each kind, with a scene that draws a lit box offscreen.
struct ForkedObjects {
  // Members are initialized in declaration order, so the comma expression runs TestAssets::Use()
  // before the context below is built; the bool only gives that call a place.
  bool assets = (TestAssets::Use(), true);
  // Declared ahead of the objects built from its engine, library and cache, so it is destroyed
  // after them.
  std::unique_ptr<RenderContext> context =
      std::make_unique<RenderContext>(kvrfContextConfig_{}, Backend::NOOP);
  std::unique_ptr<kinevo::SceneView> scene =
      std::make_unique<kinevo::SceneView>(context->library(), context->cache());
  std::unique_ptr<kinevo::RenderTarget> target = std::make_unique<kinevo::RenderTarget>(
      context->engine(), kvrfRenderTargetConfig_{kForkTargetSize, kForkTargetSize,
                                                 PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  kinevo::TexturePtr texture{new kvrfTexture_(
      context->engine(),
      kvrfTextureConfig_{2, 2, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0)};
  kinevo::RenderablePtr box{
      new kinevo::Renderable(kvrfRenderableParams_{true, true, 0}, context->cache())};
  kinevo::LightPtr light{new kinevo::Light(
      context->engine(),
      kvrfLightParams_{kvLIGHT_POINT, nullptr, {1, 1, 1}, 10, true, 10, 180, 0, 1024, 0})};

  ForkedObjects() {
    box->SetMesh(context->library()->GetBuiltinMeshes(2, 4, 1)->mesh(kinevo::BuiltinMesh::BOX), 0,
                 0);
    scene->AddToScene(box.get());
    scene->AddToScene(light.get());
  }

  // The request holds a raw pointer to the scene, so this object must outlive every request it
  // hands out.
  kvrfRenderRequest_ Request() const {
    kvrfRenderRequest_ request{};
    request.scene = scene.get();
    request.camera = FrontCamera();
    request.viewport = {0, 0, kForkTargetSize, kForkTargetSize};
    return request;
  }
};

TEST(ForkedRenderContext, AChildRefusesTheParentsEngineAndDropsItsObjectsWithoutWaiting) {
  ErrorCapture errors;
  ForkedObjects parent;
  const kvrfRenderRequest_ request = parent.Request();
  ASSERT_EQ(parent.context->Render({&request, 1}, {}), 1u);
  ASSERT_FALSE(kinevo::EngineInherited(parent.context->engine()));

  // A gtest failure recorded in the child would stay in the child's memory, so each check returns
  // its own nonzero code and the parent expects 0.
  const int child = RunInForkedChild([&] {
    // This clears the child's copy of the capture; the parent's is untouched.
    errors.Clear();
    if (!kinevo::EngineInherited(parent.context->engine())) return 1;
    // Each call that would wait for the engine's threads is reported and stops; a render call
    // still counts its frame.
    if (parent.context->Render({&request, 1}, {}) != 2u) return 2;
    parent.context->WaitForFrame(2);
    parent.context->Flush();
    // One message each from Render, WaitForFrame and Flush.
    if (errors.messages() != std::vector<std::string>(3, kinevo::kInheritedEngineError)) return 3;
    // Every owner leaves the engine alone; the child ends without waiting for its threads.
    parent.light.reset();
    // The resets follow reverse declaration order, as the destructor would, with the context last.
    parent.box.reset();
    parent.texture.reset();
    parent.target.reset();
    parent.scene.reset();
    parent.context.reset();
    // Still three messages means that none of the resets reported an error.
    return errors.messages().size() == 3 ? 0 : 4;
  });
  EXPECT_EQ(child, 0);

  // The parent's engine still draws.
  EXPECT_EQ(parent.context->Render({&request, 1}, {}), 2u);
  // The child's frame 2 was counted in its own memory, so the parent goes from 1 to 2 here.
  parent.context->WaitForFrame(2);
  EXPECT_EQ(parent.context->completed_frame(), 2u);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST(ForkedRenderContext, AChildDrawsWithAContextOfItsOwn) {
  ErrorCapture errors;
  ForkedObjects parent;
  const kvrfRenderRequest_ request = parent.Request();
  ASSERT_EQ(parent.context->Render({&request, 1}, {}), 1u);

  const int child = RunInForkedChild([&] {
    // The new context counts its frames from the start, so its first Render returns 1 although the
    // inherited one has already drawn a frame.
    ForkedObjects own;
    if (kinevo::EngineInherited(own.context->engine())) return 1;
    const kvrfRenderRequest_ own_request = own.Request();
    if (own.context->Render({&own_request, 1}, {}) != 1u) return 2;
    own.context->WaitForFrame(1);
    if (own.context->completed_frame() != 1u) return 3;
    return errors.messages().empty() ? 0 : 4;
  });
  EXPECT_EQ(child, 0);
  EXPECT_EQ(parent.context->Render({&request, 1}, {}), 2u);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
