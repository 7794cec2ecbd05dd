// Real pixels: OpenGL on Mesa under a virtual X display.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <backend/PixelBufferDescriptor.h>
#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utils/EntityManager.h>

#include "studio/render/builtin_mesh_set.h"
#include "studio/render/light.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/front_camera.h"
#include "tests/studio/render/test_assets.h"
#include "tests/studio/render/x_window.h"

namespace {

using ::testing::IsEmpty;

// Side of the square images in pixels; buffers, viewports and the reference image all use it.
constexpr int kSize = 64;
constexpr float kClear[4] = {0.2f, 0.4f, 0.8f, 1.0f};
// The clear colour times 255: 0.2 gives 51, 0.4 gives 102, 0.8 gives 204 and 1 gives 255. Tests
// compare these exactly, so the clear colour must reach the target without tone mapping or a
// transfer curve.
constexpr uint8_t kClearBytes[4] = {51, 102, 204, 255};

// A scene with nothing in it: drawing it leaves the clear colour. With `window_pixels` set it
// also reads the window back while the frame is open.
class EmptyScene : public kinevo::SceneView {
 public:
  // Uses the context's own library and cache, so the tests declare the scene after the context and
  // it is destroyed first.
  explicit EmptyScene(kinevo::RenderContext& context)
      : SceneView(context.library(), context.cache()) {}

  // Draws first and queues the window read afterwards, so that the read sees the finished image.
  // The read completes later: the caller has to keep the buffer alive and wait for the frame
  // before looking at it.
  void Render(filament::Renderer* renderer, const kvrfRenderRequest_& request) override {
    SceneView::Render(renderer, request);
    ++renders;
    if (!window_pixels) return;
    const kvrRect_& v = request.viewport;
    renderer->readPixels(
        0, 0, uint32_t(v.width), uint32_t(v.height),
        filament::backend::PixelBufferDescriptor(window_pixels->data(), window_pixels->size(),
                                                 filament::backend::PixelDataFormat::RGBA,
                                                 filament::backend::PixelDataType::UBYTE));
  }

  // Not owned. It needs room for width x height x 4 bytes of the viewport; null turns the reading
  // off.
  std::vector<uint8_t>* window_pixels = nullptr;
  // Counts the calls, which shows whether a request was skipped.
  int renders = 0;
};

// Counts the wrong channels and reports once with the first pixel as a hint, rather than failing
// up to 16384 times for a 64 x 64 image.
void ExpectEveryPixel(const std::vector<uint8_t>& pixels, const uint8_t rgba[4]) {
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize * 4));
  int wrong = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    for (int c = 0; c < 4; ++c) wrong += pixels[i + c] != rgba[c];
  }
  EXPECT_EQ(wrong, 0) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << ","
                      << int(pixels[2]) << "," << int(pixels[3]);
}

// Base for tests that create a real OpenGL context. The environment is set in the constructor,
// which runs before a derived fixture's members are built, so a context held as a member there
// already sees it.
class OpenGlContext : public ::testing::Test {
 protected:
  OpenGlContext() {
    // Hides the framebuffer fetch extension from programs on Mesa. The last argument 0 keeps a
    // value that was already set outside, here and in the next call.
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
    // Limits Mesa's software rasteriser to two threads.
    setenv("LP_NUM_THREADS", "2", 0);
    TestAssets::Use();
  }
  ErrorCapture errors_;
};

TEST_F(OpenGlContext, OffscreenTargetIsClearedAndReadBackExactly) {
  // The window handle is 0, so this context draws without an existing window.
  kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_DEFAULT, false, 0});
  ASSERT_EQ(context.backend(), filament::backend::Backend::OPENGL);
  context.SetClearColor(kClear);
  EmptyScene scene(context);
  kinevo::RenderTarget target(context.engine(),
                              {kSize, kSize, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  // Zeros differ from each channel of the clear colour, so a pixel the read did not write counts
  // as wrong.
  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  kvrfRenderRequest_ request{};
  request.scene = &scene;
  request.camera = FrontCamera();
  request.viewport = {0, 0, kSize, kSize};
  request.target = &target;
  int reads = 0;
  // A lambda without captures converts to a plain function pointer; the counter travels through
  // the user pointer.
  const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(),
                                    [](void* n) { ++*static_cast<int*>(n); }, &reads};
  context.Render({&request, 1}, {&read, 1});
  // No wait is needed before this check, as Render returns only after a target read is done.
  EXPECT_EQ(reads, 1);
  ExpectEveryPixel(pixels, kClearBytes);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Every change of target ends the frame and begins another; the engine's frame pacing must not
// skip the third and later ones of a call.
TEST_F(OpenGlContext, EveryFrameOfACallIsDrawnHoweverOftenTheTargetChanges) {
  kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0});
  context.SetClearColor(kClear);
  EmptyScene scene(context);
  const kvrfRenderTargetConfig_ config{kSize, kSize, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F};
  // Two targets of the same size, so that one buffer fits the reads of both.
  kinevo::RenderTarget a(context.engine(), config), b(context.engine(), config);
  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  int reads = 0;
  const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(),
                                    [](void* n) { ++*static_cast<int*>(n); }, &reads};
  auto request = [&](kinevo::RenderTarget* target) {
    kvrfRenderRequest_ r{};
    r.scene = &scene;
    r.camera = FrontCamera();
    r.viewport = {0, 0, kSize, kSize};
    r.target = target;
    return r;
  };

  // Neighbouring requests differ in target, so the five requests make five frames within one call.
  const kvrfRenderRequest_ targets[] = {request(&a), request(&b), request(&a), request(&b),
                                        request(&a)};
  context.Render(targets, {&read, 1});
  EXPECT_EQ(scene.renders, 5);
  // Five reads go into the same buffer, but the callback runs once, after the last.
  EXPECT_EQ(reads, 1);
  ExpectEveryPixel(pixels, kClearBytes);
  EXPECT_THAT(errors_.messages(), IsEmpty());

  // Window, target, window: three frames, the window ones reported for the read request.
  const kvrfRenderRequest_ mixed[] = {request(nullptr), request(&a), request(nullptr)};
  context.Render(mixed, {&read, 1});
  // Five renders from the first call and three from this one: a refused window read does not stop
  // the window from being drawn.
  EXPECT_EQ(scene.renders, 8);
  // Raised from 1 to 2 by the middle request, the last one with a target, although a window
  // request follows it.
  EXPECT_EQ(reads, 2);
  EXPECT_THAT(errors_.messages(), ::testing::ElementsAre("Cannot read pixels from the window.",
                                                         "Cannot read pixels from the window."));
}

TEST_F(OpenGlContext, WindowSwapChainIsClearedWithTheSameColour) {
  // Declared outside the inner block, so the context and its swap chain are gone before the window
  // is destroyed.
  XTestWindow window(kSize, kSize);
  ASSERT_NE(window.handle(), 0u) << "no X display: run under xvfb-run";
  {
    kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, window.handle()});
    // With a window handle the swap chain exists right after construction, before anything is
    // drawn.
    ASSERT_NE(context.window_swap_chain(), nullptr);
    context.SetClearColor(kClear);
    EmptyScene scene(context);
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
    // The scene reads the window itself, because the context refuses read requests for it.
    scene.window_pixels = &pixels;
    kvrfRenderRequest_ request{};
    request.scene = &scene;
    request.camera = FrontCamera();
    request.viewport = {0, 0, kSize, kSize};
    context.Render({&request, 1}, {});
    // Without a read request, Render does not wait for its own frame; the buffer is filled only
    // once this frame has completed.
    context.WaitForFrame(context.frame_count());
    ExpectEveryPixel(pixels, kClearBytes);
    EXPECT_THAT(errors_.messages(), IsEmpty());
  }
}

// A unit box (half-size 1) at the origin, seen by FrontCamera: it covers the middle half of a
// square image and leaves the corners to the clear colour (or the skybox).
class BoxScene : public OpenGlContext {
 protected:
  BoxScene() {
    context_.SetClearColor(kClear);
    box_.SetMesh(context_.library()->GetBuiltinMeshes(8, 16, 2)->mesh(kinevo::BuiltinMesh::BOX), 0,
                 0);
    scene_.AddToScene(&box_);
  }

  // Draws the scene into the target in one frame and returns its pixels. The read request makes
  // Render wait, so the vector is complete when it is returned.
  std::vector<uint8_t> Draw(kvrDrawMode_ mode, bool headlight, bool skybox = false) {
    kvrfRenderRequest_ request{};
    request.scene = &scene_;
    request.camera = FrontCamera();
    request.viewport = {0, 0, kSize, kSize};
    request.target = &target_;
    request.draw_mode = mode;
    request.headlight = headlight;
    // Set even when the headlight is off; the flag above decides whether it shines.
    request.headlight_color[0] = request.headlight_color[1] = request.headlight_color[2] = 1;
    request.headlight_intensity = 100000;  // lux, against the default camera exposure
    request.skybox = skybox;
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
    const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(), nullptr, nullptr};
    context_.Render({&request, 1}, {&read, 1});
    return pixels;
  }

  // Rows follow one another with four bytes a pixel: (32, 32) starts at (32 x 64 + 32) x 4 = 8320.
  // The pointer refers into the vector, which has to outlive it.
  static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y) {
    return &pixels[size_t(y * kSize + x) * 4];
  }
  // The box does not reach the corners, so they show what lies behind it, and they are compared
  // exactly.
  static void ExpectCorners(const std::vector<uint8_t>& pixels, const uint8_t rgba[4]) {
    for (auto [x, y] : {std::pair{0, 0}, {kSize - 1, 0}, {0, kSize - 1}, {kSize - 1, kSize - 1}}) {
      const uint8_t* p = At(pixels, x, y);
      EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(rgba, rgba + 4))
          << x << "," << y;
    }
  }

  // Built first and destroyed last, since the scene, the box and the target below all take their
  // engine, library or cache from it.
  kinevo::RenderContext context_{kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0}};
  kinevo::SceneView scene_{context_.library(), context_.cache()};
  kinevo::Renderable box_{kvrfRenderableParams_{true, true, 0}, context_.cache()};
  kinevo::RenderTarget target_{context_.engine(),
                               {kSize, kSize, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F}};
};

TEST_F(BoxScene, LitBoxCoversTheCentreAndLeavesTheCorners) {
  kvrfMaterial_ red = kvrf_defaultMaterial();
  // Lowering green and blue leaves red as the strongest channel.
  red.color[1] = red.color[2] = 0.1f;
  box_.SetMaterial(red);
  // The same box without the headlight, as a baseline: a bright red alone would not show that the
  // light had an effect.
  const std::vector<uint8_t> dark = Draw(DRAW_MODE_DEFAULT, false);
  const std::vector<uint8_t> lit = Draw(DRAW_MODE_DEFAULT, true);
  ExpectCorners(lit, kClearBytes);
  const uint8_t* centre = At(lit, kSize / 2, kSize / 2);
  // The margin of 20 demands a clear difference without tying the test to exact shading values.
  EXPECT_GT(centre[0], centre[1] + 20) << "a red box";
  EXPECT_GT(int(centre[0]), int(At(dark, kSize / 2, kSize / 2)[0])) << "the headlight lights it";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A new colour makes a new material instance while the frame drops the old one, which the last
// frame drew last: the new instance must still reach the driver with its colour.
TEST_F(BoxScene, RecolouredBoxShowsItsNewColourInTheNextFrame) {
  kvrfMaterial_ material = kvrf_defaultMaterial();
  material.color[0] = material.color[2] = 0.1f;
  box_.SetMaterial(material);
  const std::vector<uint8_t> green = Draw(DRAW_MODE_DEFAULT, true);
  // Swaps the strong channel from green to red, so a frame still using the old colour would fail
  // the check below.
  material.color[0] = 1;
  material.color[1] = 0.1f;
  box_.SetMaterial(material);
  const std::vector<uint8_t> red = Draw(DRAW_MODE_DEFAULT, true);
  // Both images are sampled at the centre, which the box covers in each.
  const uint8_t* before = At(green, kSize / 2, kSize / 2);
  const uint8_t* after = At(red, kSize / 2, kSize / 2);
  EXPECT_GT(before[1], before[0] + 20) << "green first";
  EXPECT_GT(after[0], after[1] + 20)
      << "then red, not black: " << int(after[0]) << "," << int(after[1]) << "," << int(after[2]);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(BoxScene, SegmentationByIdEncodesTheIdBytes) {
  kvrfMaterial_ material = kvrf_defaultMaterial();
  // The lowest byte goes to red: 0x0a is 10, 0x14 is 20 for green and 0x1e is 30 for blue.
  material.segmentation_id = 0x1e140a;  // bytes 10, 20, 30
  box_.SetMaterial(material);
  // The headlight is on deliberately: the id bytes have to come out exactly, unaffected by
  // lighting.
  const std::vector<uint8_t> pixels = Draw(DRAW_MODE_SEGMENTATION_BY_ID, true);
  ExpectCorners(pixels, kClearBytes);
  const uint8_t* centre = At(pixels, kSize / 2, kSize / 2);
  // Alpha is 255, so only three bytes carry the id.
  EXPECT_EQ(std::vector<uint8_t>(centre, centre + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(BoxScene, DepthModeWritesTheBoxDepthBetweenNearAndFar) {
  box_.SetMaterial(kvrf_defaultMaterial());  // the scene layer, which the plain view draws
  const std::vector<uint8_t> pixels = Draw(DRAW_MODE_DEPTH, false);
  ExpectCorners(pixels, kClearBytes);
  const uint8_t* centre = At(pixels, kSize / 2, kSize / 2);
  // Equal channels mean the depth is written as a grey value. Its size is not checked, only that
  // it differs from the background.
  EXPECT_EQ(centre[0], centre[1]);
  EXPECT_EQ(centre[1], centre[2]);
  EXPECT_NE(std::vector<uint8_t>(centre, centre + 4),
            std::vector<uint8_t>(kClearBytes, kClearBytes + 4));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(BoxScene, SkyboxFillsTheBackground) {
  // Six faces of 16 x 16 stacked in one column, three bytes a pixel: 16 x 96 x 3 = 4608 bytes.
  std::vector<uint8_t> faces(16 * 96 * 3);
  for (size_t i = 0; i < faces.size(); i += 3) faces[i + 1] = 255;  // green on every face
  kvrfTexture_ sky(context_.engine(),
                   {16, 96, PIXEL_FORMAT_RGB8, kvCOLORSPACE_LINEAR, kvTEXTURE_SKYBOX}, 0);
  // No callback is given, so the face data is simply kept alive until the test ends.
  sky.Upload({faces.data(), faces.size(), nullptr, nullptr});
  scene_.SetSkybox(&sky);
  const std::vector<uint8_t> pixels = Draw(DRAW_MODE_DEFAULT, true, true);
  const uint8_t* corner = At(pixels, 0, 0);
  // Wide bounds, because the background passes through the view's colour processing; they still
  // tell green from the clear colour, whose green is 102.
  EXPECT_GT(corner[1], 150);
  EXPECT_LT(corner[0], 30);
  EXPECT_LT(corner[2], 30);
  // The skybox is still attached here; the request's flag alone must switch it off and bring the
  // clear colour back.
  const std::vector<uint8_t> without = Draw(DRAW_MODE_DEFAULT, true, false);
  ExpectCorners(without, kClearBytes);
  // The texture is local while the scene belongs to the fixture and lives longer, so it is
  // detached before it goes.
  scene_.SetSkybox(nullptr);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Reference images are binary PPM files (RGB) next to this test. KV_WRITE_REFERENCES=1 rewrites
// them from the current output.
bool ReadPpm(const std::string& path, std::vector<uint8_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixel bytes that happen to look like whitespace.
  in.get();
  // Other sizes or depths are refused, so a reference that passes has the same number of pixels as
  // the rendered image.
  if (!in || magic != "P6" || w != kSize || h != kSize || max != 255) return false;
  rgb->resize(size_t(w) * h * 3);
  in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size()));
  // False when the file ends before all 64 x 64 x 3 = 12288 bytes were read.
  return bool(in);
}

// Writes three of every four bytes, dropping alpha, in the same layout that ReadPpm accepts.
void WritePpm(const std::string& path, const std::vector<uint8_t>& rgba) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kSize << " " << kSize << "\n255\n";
  for (size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}

// Pixels whose channels differ from the reference by more than 16. llvmpipe's run-to-run noise
// stays far below that; a geometry shift of one pixel changes a whole edge of the box.
int DifferingPixels(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& reference) {
  int differing = 0;
  // The two images step differently, four bytes a pixel in the output and three in the reference,
  // so the loop counts pixels instead of bytes.
  for (size_t p = 0; p < reference.size() / 3; ++p) {
    for (int c = 0; c < 3; ++c) {
      // A difference of exactly 16 still passes; 17 counts.
      if (std::abs(int(rgba[p * 4 + c]) - int(reference[p * 3 + c])) > 16) {
        ++differing;
        // One deviating channel is enough, and leaving here keeps a pixel from being counted more
        // than once.
        break;
      }
    }
  }
  return differing;
}

// Moves the image one pixel to the right, with column 0 keeping its old value. It reads from the
// untouched input, so a pixel is not smeared along the row.
std::vector<uint8_t> ShiftedRight(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> shifted = rgba;
  for (int y = 0; y < kSize; ++y) {
    for (int x = kSize - 1; x > 0; --x) {
      std::copy_n(&rgba[size_t(y * kSize + x - 1) * 4], 4, &shifted[size_t(y * kSize + x) * 4]);
    }
  }
  return shifted;
}

TEST_F(BoxScene, LitBoxMatchesItsReferenceImage) {
  kvrfMaterial_ red = kvrf_defaultMaterial();
  red.color[1] = red.color[2] = 0.1f;
  box_.SetMaterial(red);
  const float pose[3] = {0, 0, 0};
  // 0.8660254 is the cosine and 0.5 the sine of the angle.
  const float turned[9] = {0.8660254f, -0.5f, 0, 0.5f, 0.8660254f, 0, 0, 0, 1};  // 30 deg about z
  box_.SetPose(pose, turned);
  const std::vector<uint8_t> pixels = Draw(DRAW_MODE_DEFAULT, true);
  const std::string path = std::string(KV_TEST_REFERENCE_DIR) + "/lit_box.ppm";
  // The pointer is tested before it becomes a string, as getenv returns null for an unset
  // variable.
  if (const char* write = std::getenv("KV_WRITE_REFERENCES"); write && std::string(write) == "1") {
    // After rewriting, the comparison below runs against the image just written, so it passes by
    // construction; the check on the shifted image still has to hold.
    WritePpm(path, pixels);
  }
  std::vector<uint8_t> reference;
  ASSERT_TRUE(ReadPpm(path, &reference)) << path;
  // Up to 4 of the 4096 pixels may differ.
  EXPECT_LE(DifferingPixels(pixels, reference), 4);
  // The counterpart to the check above: if a one-pixel shift went unnoticed, a match would say
  // little about the geometry.
  EXPECT_GT(DifferingPixels(ShiftedRight(pixels), reference), 20)
      << "the comparison must see a shift";
}

TEST_F(BoxScene, SpotLightLightsTheFloorInsideItsConeOnly) {
  // The floor: the built-in plane (normal +z) scaled to 8 x 8 under the camera.
  kinevo::Renderable floor(kvrfRenderableParams_{false, true, 0}, context_.cache());
  floor.SetMesh(context_.library()->GetBuiltinMeshes(8, 16, 2)->mesh(kinevo::BuiltinMesh::PLANE), 0,
                0);
  floor.SetMaterial(kvrf_defaultMaterial());
  const float floor_size[3] = {4, 4, 1};
  floor.SetSize(floor_size);
  // The box sits at the origin, between the light and the middle of the floor, and would hide the
  // spot being tested.
  scene_.RemoveFromScene(&box_);
  scene_.AddToScene(&floor);

  kvrfLightParams_ params{};
  params.type = kvLIGHT_SPOT;
  params.color[0] = params.color[1] = params.color[2] = 1;
  params.intensity = 1000000;
  params.range = 20;
  params.cutoff = 10;
  params.shadow_map_size = 512;
  kinevo::Light spot(context_.engine(), params);
  // Three units above the floor's centre, pointing straight down, so the lit spot falls in the
  // middle of the image.
  const float position[3] = {0, 0, 3}, down[3] = {0, 0, -1};
  spot.SetPose(position, down);
  scene_.AddToScene(&spot);

  // The headlight is off, which leaves the spot light to make the difference between the two
  // samples.
  const std::vector<uint8_t> pixels = Draw(DRAW_MODE_DEFAULT, false);
  const uint8_t* inside = At(pixels, kSize / 2, kSize / 2);
  // Pixel (8, 8), near a corner. It must lie on the floor but outside the cone, since the clear
  // colour there would fail the check for darkness.
  const uint8_t* outside = At(pixels, kSize / 8, kSize / 8);
  EXPECT_GT(int(inside[0]), int(outside[0]) + 60);
  EXPECT_LT(outside[0], 20);
  // The floor is local while the scene belongs to the fixture, so it is taken out before it is
  // destroyed.
  scene_.RemoveFromScene(&floor);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

}  // namespace
