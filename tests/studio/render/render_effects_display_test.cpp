// Real pixels of the render pass's extras: planar reflections, the selection outline and the
// colour grading's tone mapper. OpenGL on Mesa under a virtual X display.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <backend/PixelBufferDescriptor.h>
#include <filament/Renderer.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/light.h"
#include "studio/render/outline_pass.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/front_camera.h"
#include "tests/studio/render/options/model_fixture.h"
#include "tests/studio/render/test_assets.h"
#include "tests/studio/render/x_window.h"
#include "tests/studio/scene/png_writer.h"

namespace {

using ::testing::IsEmpty;

constexpr int kEffectsSize = 64;
constexpr float kEffectsClear[4] = {0.2f, 0.4f, 0.8f, 1.0f};

struct Pixel {
  int r, g, b;
};

class Effects : public ::testing::Test {
 protected:
  Effects() {
    context_.SetClearColor(kEffectsClear);
    box_.SetGeomMesh(kvGEOM_BOX, 8, 16, 2);
    scene_.AddToScene(&box_);
  }

  static bool InitEnvironment() {
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    TestAssets::Use();
    return true;
  }

  kvrfRenderRequest_ Request(const kvvGLCamera_& camera) {
    kvrfRenderRequest_ request{};
    request.scene = &scene_;
    request.camera = camera;
    request.viewport = {0, 0, kEffectsSize, kEffectsSize};
    request.target = &target_;
    request.headlight = true;
    request.headlight_color[0] = request.headlight_color[1] = request.headlight_color[2] = 1;
    request.headlight_intensity = 100000;
    return request;
  }

  std::vector<uint8_t> Draw(const kvrfRenderRequest_& request) {
    std::vector<uint8_t> pixels(kEffectsSize * kEffectsSize * 4, 0);
    const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(), nullptr, nullptr};
    context_.Render({&request, 1}, {&read, 1});
    return pixels;
  }

  // (x, y) from the top left, as read back.
  static Pixel At(const std::vector<uint8_t>& pixels, int x, int y) {
    const uint8_t* p = &pixels[size_t(y * kEffectsSize + x) * 4];
    return {p[0], p[1], p[2]};
  }

  static kvrfMaterial_ Colored(float r, float g, float b) {
    kvrfMaterial_ m = kvrf_defaultMaterial();
    m.color[0] = r;
    m.color[1] = g;
    m.color[2] = b;
    return m;
  }

  bool environment_ = InitEnvironment();
  ErrorCapture errors_;
  kinevo::RenderContext context_{kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0}};
  kinevo::SceneView scene_{context_.library(), context_.cache()};
  kinevo::Renderable box_{kvrfRenderableParams_{false, false, 0}, context_.cache()};
  kinevo::RenderTarget target_{
      context_.engine(), {kEffectsSize, kEffectsSize, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F}};
};

// A red box stands on a mirror, seen from above it: with reflections the mirror shows a red
// mirror image of the box; without, none of it. The mirror is a plane or a thin box (only its
// top reflects), made through the renderer's own calls, in a scene with and without an image
// light: the light turns the engine's shading frame, in which a box's top used to be missed (its
// front face reflected instead). A grey floor lies under the mirror: it is behind the mirror,
// and used to hide the reflection. The mirror's region is taken from a segmentation picture, and
// the red pixels are counted inside it. Beside the red box, a green box straddles the mirror:
// its upper half is mirrored. On the other side a yellow box lies wholly under the mirror, yet
// too near it for the pass to leave it out by its bounds: the reflected camera's near plane on
// the mirror is all that keeps it (and the floor) out of the reflection.
TEST_F(Effects, MirrorShowsTheRedBoxInsideItsRegion) {
  constexpr int kBoxId = 3, kStraddlingId = 5, kMirrorId = 9;
  kvrfMaterial_ red_box = Colored(1, 0.05f, 0.05f);
  red_box.segmentation_id = kBoxId;
  box_.SetMaterial(red_box);
  const float box_at[3] = {0, 0.5f, 0}, box_size[3] = {0.5f, 0.5f, 0.5f};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  box_.SetPose(box_at, identity);
  box_.SetSize(box_size);
  const float normal_up[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // row-major: local z becomes +y

  kinevo::Renderable floor(kvrfRenderableParams_{false, false, 0}, context_.cache());
  floor.SetGeomMesh(kvGEOM_PLANE, 8, 16, 2);
  floor.SetMaterial(Colored(0.5f, 0.5f, 0.5f));
  const float floor_at[3] = {0, -1.0f, 0}, floor_size[3] = {8, 8, 1};
  floor.SetPose(floor_at, normal_up);
  floor.SetSize(floor_size);
  scene_.AddToScene(&floor);

  // Centre 0, half-size 0.45: across the plane mirror (y = 0) and the box mirror's plane, its
  // centre at y = -0.05.
  kinevo::Renderable straddling(kvrfRenderableParams_{false, false, 0}, context_.cache());
  straddling.SetGeomMesh(kvGEOM_BOX, 8, 16, 2);
  kvrfMaterial_ green_box = Colored(0.05f, 1, 0.05f);
  green_box.segmentation_id = kStraddlingId;
  straddling.SetMaterial(green_box);
  const float straddling_at[3] = {-1.3f, 0, 0}, straddling_size[3] = {0.45f, 0.45f, 0.45f};
  straddling.SetPose(straddling_at, identity);
  straddling.SetSize(straddling_size);
  scene_.AddToScene(&straddling);
  // From y = -0.6 to -0.2, between the mirror and the floor; its centre lies 0.4 (0.35) behind
  // the plane, less than its bound of 3 x 0.2, so the pass keeps it in the scene.
  kinevo::Renderable behind(kvrfRenderableParams_{false, false, 0}, context_.cache());
  behind.SetGeomMesh(kvGEOM_BOX, 8, 16, 2);
  behind.SetMaterial(Colored(1, 1, 0.05f));
  const float behind_at[3] = {1.3f, -0.4f, 0}, behind_size[3] = {0.2f, 0.2f, 0.2f};
  behind.SetPose(behind_at, identity);
  behind.SetSize(behind_size);
  scene_.AddToScene(&behind);

  auto red = [](Pixel p) { return p.r > p.g + 40 && p.r > p.b + 40; };
  auto green = [](Pixel p) { return p.g > p.r + 40 && p.g > p.b + 40; };
  auto yellow = [](Pixel p) { return p.r > p.b + 60 && p.g > p.b + 60; };
  for (const int mirror_type : {int(kvGEOM_PLANE), int(kvGEOM_BOX)}) {
    for (const bool image_light : {false, true}) {
      const std::string name = std::string(mirror_type == kvGEOM_PLANE ? "plane" : "box") +
                               (image_light ? "_image_light" : "");
      SCOPED_TRACE(name);
      kinevo::Renderable mirror(kvrfRenderableParams_{false, false, 0}, context_.cache());
      mirror.SetGeomMesh(mirror_type, 8, 16, 2);
      kvrfMaterial_ material = Colored(0.3f, 0.3f, 0.3f);
      material.reflectance = 0.9f;
      material.segmentation_id = kMirrorId;
      mirror.SetMaterial(material);
      // The plane lies at y = 0; the box's top as well, 0.1 thick.
      const bool plane = mirror_type == kvGEOM_PLANE;
      const float mirror_at[3] = {0, plane ? 0.0f : -0.05f, 0};
      const float mirror_size[3] = {6, 6, plane ? 1.0f : 0.05f};
      mirror.SetPose(mirror_at, normal_up);
      mirror.SetSize(mirror_size);
      scene_.AddToScene(&mirror);
      kvrfLightParams_ params{};
      params.type = kvLIGHT_IMAGE;
      params.intensity = 10;
      kinevo::Light light(context_.engine(), params);
      if (image_light) scene_.AddToScene(&light);

      kvvGLCamera_ camera = FrontCamera();
      camera.pos[1] = 1.5f;
      camera.forward[1] = -0.3f;  // looking slightly down onto the mirror
      kvrfRenderRequest_ request = Request(camera);
      request.draw_mode = DRAW_MODE_SEGMENTATION_BY_ID;
      const std::vector<uint8_t> ids = Draw(request);
      request.draw_mode = DRAW_MODE_DEFAULT;
      const std::vector<uint8_t> plain = Draw(request);
      request.reflections = true;
      const std::vector<uint8_t> mirrored = Draw(request);
      kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/mirror_" + name + ".png",
                                kEffectsSize, kEffectsSize, mirrored);

      int region = 0, reflected = 0, red_without = 0, lowest_box_row = -1;
      int straddling_reflected = 0, green_without = 0, behind_shown = 0;
      int lowest_straddling_row = -1, straddling_column = -1;
      for (int y = 0; y < kEffectsSize; ++y) {
        for (int x = 0; x < kEffectsSize; ++x) {
          behind_shown += yellow(At(mirrored, x, y)) + yellow(At(plain, x, y));
          const int id = At(ids, x, y).r;
          if (id == kBoxId) lowest_box_row = y;
          if (id == kStraddlingId && y > lowest_straddling_row) {
            lowest_straddling_row = y;
            straddling_column = x;
          }
          if (id != kMirrorId) continue;
          ++region;
          reflected += red(At(mirrored, x, y));
          red_without += red(At(plain, x, y));
          straddling_reflected += green(At(mirrored, x, y));
          green_without += green(At(plain, x, y));
        }
      }
      EXPECT_GT(region, 500) << "the mirror shows";
      ASSERT_GE(lowest_box_row, 0) << "the box shows";
      EXPECT_EQ(red_without, 0);
      EXPECT_GT(reflected, 40) << "red mirror image inside the mirror";
      // The mirror image is upside down: it sits right under the box, centred like it.
      EXPECT_TRUE(red(At(mirrored, kEffectsSize / 2, lowest_box_row + 2)));
      EXPECT_EQ(green_without, 0);
      EXPECT_GT(straddling_reflected, 30) << "green mirror image of the straddling box's top";
      // Where the box enters the mirror, its mirror image goes on: none of it is cut off.
      EXPECT_GE(lowest_straddling_row, 0) << "the straddling box shows";
      if (lowest_straddling_row >= 0) {
        EXPECT_TRUE(green(At(mirrored, straddling_column + 2, lowest_straddling_row + 2)));
      }
      EXPECT_EQ(behind_shown, 0) << "the box behind the mirror shows";
      if (image_light) scene_.RemoveFromScene(&light);
      scene_.RemoveFromScene(&mirror);
    }
  }
  scene_.RemoveFromScene(&behind);
  scene_.RemoveFromScene(&straddling);
  scene_.RemoveFromScene(&floor);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The box of half-size 1 covers pixels 16 to 47 of FrontCamera's image; the outline lies within
// 3.5 pixels outside it.
TEST_F(Effects, SelectedBoxGetsOutlineColouredPixelsAroundIt) {
  kvrfMaterial_ material = Colored(0.1f, 0.8f, 0.1f);
  box_.SetMaterial(material);
  const kvrfRenderRequest_ request = Request(FrontCamera());
  const std::vector<uint8_t> unselected = Draw(request);
  material.selected = true;
  box_.SetMaterial(material);
  const std::vector<uint8_t> selected = Draw(request);

  // Outline colour (0.9, 0.9, 0.2) at 0.7 over the clear colour: yellow, unlike the blue clear.
  auto outline = [](Pixel p) { return p.r > 120 && p.g > 120 && p.b < p.r - 40; };
  const std::pair<int, int> around[] = {{14, 32}, {49, 32}, {32, 14}, {32, 49}};
  for (auto [x, y] : around) {
    EXPECT_TRUE(outline(At(selected, x, y))) << "selected, at " << x << "," << y;
    EXPECT_FALSE(outline(At(unselected, x, y))) << "unselected, at " << x << "," << y;
  }
  // Far from the box and on the box itself nothing changes.
  for (auto [x, y] : {std::pair{2, 2}, {32, 32}}) {
    const Pixel a = At(selected, x, y), b = At(unselected, x, y);
    EXPECT_NEAR(a.r, b.r, 2) << x << "," << y;
    EXPECT_NEAR(a.g, b.g, 2) << x << "," << y;
    EXPECT_NEAR(a.b, b.b, 2) << x << "," << y;
  }
  EXPECT_EQ(scene_.outline_pass()->builds(), 1);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The same lit box with the model's tone mapper "linear", then "filmic": colour grading applies
// with post-processing, and the two curves give different images.
TEST_F(Effects, TwoToneMappersGiveDifferentImages) {
  box_.SetMaterial(Colored(0.8f, 0.5f, 0.2f));
  kvrfRenderRequest_ request = Request(FrontCamera());
  request.post_processing = true;
  std::vector<std::vector<uint8_t>> images;
  for (const char* tone_mapping : {"linear", "filmic", "linear"}) {
    ModelSpec spec;
    spec.settings = {Text("filament.cg.tone_mapping", tone_mapping),
                     Num("filament.ao.enabled", {0})};
    ModelPtr model = MakeModel(spec);
    ASSERT_TRUE(model);
    scene_.ConfigureFromModel(model.get());
    images.push_back(Draw(request));
  }
  const Pixel linear = At(images[0], 32, 32), filmic = At(images[1], 32, 32);
  const int difference =
      std::abs(linear.r - filmic.r) + std::abs(linear.g - filmic.g) + std::abs(linear.b - filmic.b);
  EXPECT_GT(difference, 20) << "linear " << linear.r << "," << linear.g << "," << linear.b
                            << " filmic " << filmic.r << "," << filmic.g << "," << filmic.b;
  // Temporal dithering moves channels by a step or so between frames, no more.
  int largest = 0;
  for (size_t i = 0; i < images[0].size(); ++i) {
    largest = std::max(largest, std::abs(int(images[0][i]) - int(images[2][i])));
  }
  EXPECT_LE(largest, 2) << "the same tone mapper gives the same image again";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Drawn into a window, the outline is blended over the window's image as well: the composite
// neither clears nor discards the swap chain.
class WindowReadingScene : public kinevo::SceneView {
 public:
  using SceneView::SceneView;
  void Render(filament::Renderer* renderer, const kvrfRenderRequest_& request) override {
    SceneView::Render(renderer, request);
    renderer->readPixels(0, 0, kEffectsSize, kEffectsSize,
                         filament::backend::PixelBufferDescriptor(
                             pixels.data(), pixels.size(), filament::backend::PixelDataFormat::RGBA,
                             filament::backend::PixelDataType::UBYTE));
  }
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kEffectsSize * kEffectsSize * 4, 0);
};

TEST(EffectsInAWindow, OutlineIsDrawnOverTheWindowImage) {
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  TestAssets::Use();
  ErrorCapture errors;
  XTestWindow window(kEffectsSize, kEffectsSize);
  ASSERT_NE(window.handle(), 0u) << "no X display: run under xvfb-run";
  kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, window.handle()});
  context.SetClearColor(kEffectsClear);
  WindowReadingScene scene(context.library(), context.cache());
  kinevo::Renderable box(kvrfRenderableParams_{false, false, 0}, context.cache());
  box.SetGeomMesh(kvGEOM_BOX, 8, 16, 2);
  kvrfMaterial_ material = kvrf_defaultMaterial();
  material.selected = true;
  box.SetMaterial(material);
  scene.AddToScene(&box);
  kvrfRenderRequest_ request{};
  request.scene = &scene;
  request.camera.pos[2] = 5;
  request.camera.forward[2] = -1;
  request.camera.up[1] = 1;
  request.camera.frustum_bottom = -0.5f;
  request.camera.frustum_top = 0.5f;
  request.camera.frustum_near = 1;
  request.camera.frustum_far = 100;
  request.viewport = {0, 0, kEffectsSize, kEffectsSize};
  context.Render({&request, 1}, {});
  context.WaitForFrame(context.frame_count());
  // Window rows come bottom-up; the ring is symmetric, so (14, 32) lies on it either way.
  const uint8_t* ring = &scene.pixels[size_t(32 * kEffectsSize + 14) * 4];
  const uint8_t* corner = &scene.pixels[0];
  EXPECT_GT(ring[0], 120);
  EXPECT_LT(int(ring[2]), int(ring[0]) - 40);
  EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), (std::vector<uint8_t>{51, 102, 204}))
      << "the clear colour stays around the outline";
  const uint8_t* centre = &scene.pixels[size_t(32 * kEffectsSize + 32) * 4];
  EXPECT_NE(std::vector<uint8_t>(centre, centre + 3), (std::vector<uint8_t>{51, 102, 204}))
      << "the box stays under the outline";
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
