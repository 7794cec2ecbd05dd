// Real pixels with OpenGL on Mesa under a virtual X display: the sample model synchronised and
// drawn through a model scene, lit by its own lights with shadows, compared with a reference
// image kept in the tree; and a Dear ImGui window drawn through the bridge. The images are
// written into the build folder (model_scene.png, imgui_bridge.png).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/scene_view.h"
#include "studio/scene/imgui_bridge.h"
#include "studio/scene/model_scene.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/front_camera.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_writer.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

bool ReadPpm(const std::string& path, int width, int height, std::vector<uint8_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  if (!(in >> magic >> w >> h >> max) || magic != "P6" || w != width || h != height) return false;
  in.get();
  rgb->resize(size_t(width) * height * 3);
  return bool(in.read(reinterpret_cast<char*>(rgb->data()), std::streamsize(rgb->size())));
}

void WritePpm(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (size_t p = 0; p < rgba.size() / 4; ++p)
    out.write(reinterpret_cast<const char*>(&rgba[p * 4]), 3);
}

// Pixels whose channels differ from the reference by more than 16 (llvmpipe's run-to-run noise
// stays far below that).
int DifferingPixels(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& reference) {
  int n = 0;
  for (size_t p = 0; p < reference.size() / 3; ++p) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(rgba[p * 4 + c]) - int(reference[p * 3 + c])) > 16) {
        ++n;
        break;
      }
    }
  }
  return n;
}

std::vector<uint8_t> ShiftedRight(const std::vector<uint8_t>& rgba, int width) {
  std::vector<uint8_t> out = rgba;
  const int height = int(rgba.size() / 4 / size_t(width));
  for (int y = 0; y < height; ++y) {
    for (int x = width - 1; x > 0; --x) {
      std::copy_n(&rgba[(size_t(y) * width + x - 1) * 4], 4, &out[(size_t(y) * width + x) * 4]);
    }
  }
  return out;
}

class DisplayTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> Draw(const kvrfRenderRequest_& base, int width, int height) {
    return testing::Draw(*context_, scene_.get(), target_.get(), width, height, base);
  }
  void MakeTarget(int width, int height) {
    target_ = testing::OffscreenTarget(*context_, width, height);
  }
  // The sample model as it ships, with data for it.
  void LoadSample() {
    char error[512] = "";
    const std::string path = std::string(KV_TEST_MODELS_DIR) + "/sample.json";
    model_.reset(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
    ASSERT_NE(model_, nullptr) << error;
    data_.reset(kv_makeData(model_.get()));
  }
  // Syncs `model_scene` seen through the model's fixed camera `cam` and returns the request that
  // draws it as the Studio draws its 3-D view: shadows, tone mapped.
  kvrfRenderRequest_ SyncThroughCamera(studio::ModelScene& model_scene, int cam, int width,
                                       int height) {
    kvvCamera camera;
    kvv_defaultFreeCamera(model_.get(), &camera);
    camera.type = kvCAMERA_FIXED;
    camera.fixedcamid = cam;
    kvvOption options;
    kvv_defaultOption(&options);
    model_scene.Sync(model_.get(), data_.get(), {0, 0, width, height}, &options, nullptr, camera,
                     nullptr, 0);
    kvrfRenderRequest_ request{};
    request.camera = testing::ModelCamera(model_.get(), data_.get(), cam);
    request.draw_mode = DRAW_MODE_DEFAULT;
    request.shadows = true;
    request.post_processing = true;
    return request;
  }

  bool prepared_ = testing::PrepareOffscreenGl();
  ErrorCapture errors_;
  std::unique_ptr<RenderContext> context_ = testing::OpenGlContext();
  std::unique_ptr<SceneView> scene_ =
      std::make_unique<SceneView>(context_->library(), context_->cache());
  std::unique_ptr<RenderTarget> target_;
  testing::TestModelPtr model_;
  testing::TestDataPtr data_;
};

TEST_F(DisplayTest, TheSampleModelLitByItsLightsWithShadows) {
  constexpr int kWidth = 160, kHeight = 120;
  MakeTarget(kWidth, kHeight);
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  const kvModel* m = model_.get();
  kv_resetDataKeyframe(m, data_.get(), kv_name2id(m, kvOBJ_KEY, "raised"));
  kv_forward(m, data_.get());
  const int cam = kv_name2id(m, kvOBJ_CAMERA, "overview");
  ASSERT_GE(cam, 0);

  // The sample's lights carry no intensities: the scene shares its fallback intensity among
  // them, adds the environment light and turns the headlight on.
  studio::ModelScene model_scene(context_.get(), scene_.get(), m, {});
  EXPECT_EQ(model_scene.lights()->per_light_intensity(), 40000);
  kvrfRenderRequest_ request = SyncThroughCamera(model_scene, cam, kWidth, kHeight);
  // The engine draws one directional light, the brightest: the scene's headlight (directional,
  // at the fallback 40000) would hide the sun's share (32000) and its shadows.
  EXPECT_EQ(model_scene.headlight_intensity(), 40000);
  request.headlight = false;
  const std::vector<uint8_t> pixels = Draw(request, kWidth, kHeight);
  const std::string out = KV_TEST_OUTPUT_DIR;
  EXPECT_TRUE(testing::WritePng(out + "/model_scene.png", kWidth, kHeight, pixels));

  const std::string reference_path = std::string(KV_TEST_REFERENCE_DIR) + "/model_scene.ppm";
  if (std::getenv("KV_UPDATE_REFERENCE")) WritePpm(reference_path, kWidth, kHeight, pixels);
  std::vector<uint8_t> reference;
  ASSERT_TRUE(ReadPpm(reference_path, kWidth, kHeight, &reference)) << reference_path;
  EXPECT_LE(DifferingPixels(pixels, reference), 8);
  EXPECT_GT(DifferingPixels(ShiftedRight(pixels, kWidth), reference), 40)
      << "the comparison must see a one-pixel shift";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The sample model drawn as it ships, the way the Studio draws its 3-D view (shadows, tone
// mapped, no headlight): a user's first picture must show the model lit, not a black frame.
TEST_F(DisplayTest, TheSampleModelAsShippedIsLit) {
  constexpr int kWidth = 320, kHeight = 240;
  MakeTarget(kWidth, kHeight);
  ASSERT_NO_FATAL_FAILURE(LoadSample());
  const kvModel* m = model_.get();
  kv_forward(m, data_.get());
  const int cam = kv_name2id(m, kvOBJ_CAMERA, "overview");
  ASSERT_GE(cam, 0);
  studio::ModelScene model_scene(context_.get(), scene_.get(), m, {});
  const kvrfRenderRequest_ request = SyncThroughCamera(model_scene, cam, kWidth, kHeight);
  const std::vector<uint8_t> pixels = Draw(request, kWidth, kHeight);
  EXPECT_TRUE(testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/sample_as_shipped.png", kWidth,
                                kHeight, pixels));

  // Brightness: the mean of the colour channels. Variety: distinct colours at 5 bits a channel
  // (a black or flat frame has one or a handful).
  double sum = 0;
  std::vector<bool> seen(1 << 15);
  int colours = 0;
  for (size_t p = 0; p < pixels.size(); p += 4) {
    sum += pixels[p] + pixels[p + 1] + pixels[p + 2];
    const int key = (pixels[p] >> 3) << 10 | (pixels[p + 1] >> 3) << 5 | pixels[p + 2] >> 3;
    if (!seen[key]) {
      seen[key] = true;
      ++colours;
    }
  }
  const double mean = sum / (3.0 * kWidth * kHeight);
  EXPECT_GT(mean, 30.0) << "colours " << colours;
  EXPECT_GT(colours, 100) << "mean " << mean;
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// Two boxes, one with a checker and one with a texture held in the model whose bytes claim to be
// a KTX file and have a header the reader refuses: the model scene is made, the broken texture
// alone is left out with a warning naming it, and its box is drawn in its material's colour.
TEST_F(DisplayTest, ABrokenKtxTextureCostsThatTextureAlone) {
  constexpr int kSize = 256;
  MakeTarget(kSize, kSize);
  const std::string path = std::string(KV_TEST_OUTPUT_DIR) + "/broken_ktx_model.json";
  std::ofstream(path) << R"({
    "textures": [{"name": "checks", "builtin": "checker", "width": 64, "height": 64,
                  "rgb1": [1, 0, 0], "rgb2": [1, 1, 1]},
                 {"name": "broken", "builtin": "flat", "width": 64, "height": 1}],
    "materials": [{"name": "checks", "texture": "checks", "texrepeat": [2, 2]},
                  {"name": "broken", "texture": "broken", "rgba": [0.2, 0.8, 0.2, 1]}],
    "worldbody": {"geoms": [
      {"type": "box", "size": [0.5, 0.5, 0.1], "pos": [-1.2, 0, 0], "material": "checks"},
      {"type": "box", "size": [0.5, 0.5, 0.1], "pos": [1.2, 0, 0], "material": "broken"}]}})";
  char error[512] = "";
  model_.reset(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
  ASSERT_NE(model_, nullptr) << error;
  data_.reset(kv_makeData(model_.get()));
  kvModel* m = model_.get();
  // The flat texture's 192 bytes, taken as one row of one channel: a KTX1 file's identifier, then
  // a byte order the reader does not take.
  ASSERT_EQ(m->tex_width[1] * m->tex_height[1] * m->tex_nchannel[1], 192);
  m->tex_width[1] = 192;
  m->tex_height[1] = 1;
  m->tex_nchannel[1] = 1;
  const uint8_t header[16] = {0xAB, 'K',  'T',  'X',  ' ',  '1',  '1',  0xBB,
                              '\r', '\n', 0x1A, '\n', 0x04, 0x03, 0x02, 0x01};
  std::fill_n(m->tex_data + m->tex_adr[1], 192, 0);
  std::copy_n(header, 16, m->tex_data + m->tex_adr[1]);
  kv_forward(m, data_.get());

  studio::ModelScene model_scene(context_.get(), scene_.get(), m, {});
  EXPECT_THAT(errors_.messages(),
              ElementsAre("texture 1 \"broken\": invalid KTX1 data (byte order not supported), "
                          "skipping"));
  kvvCamera camera;
  kvv_defaultFreeCamera(m, &camera);
  kvvOption options;
  kvv_defaultOption(&options);
  model_scene.Sync(m, data_.get(), {0, 0, kSize, kSize}, &options, nullptr, camera, nullptr, 0);
  const std::vector<uint8_t> pixels = Draw(testing::HeadlitRequest(FrontCamera()), kSize, kSize);
  EXPECT_TRUE(testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/broken_ktx_texture.png", kSize,
                                kSize, pixels));

  // Pixels of the square of half-size 24 around the image position of world (x, 0) that `match`
  // accepts.
  auto count = [&](float x, auto match) {
    const int cx = static_cast<int>((x / 2.5f + 1) * 0.5f * kSize), cy = kSize / 2;
    int n = 0;
    for (int py = cy - 24; py <= cy + 24; ++py) {
      for (int px = cx - 24; px <= cx + 24; ++px) n += match(&pixels[size_t(py * kSize + px) * 4]);
    }
    return n;
  };
  auto red = [](const uint8_t* p) { return p[0] > 80 && p[0] > 3 * p[1]; };
  auto white = [](const uint8_t* p) { return p[0] > 120 && p[1] > 120 && p[2] > 120; };
  auto green = [](const uint8_t* p) { return p[1] > p[0] + 40 && p[1] > p[2] + 40; };
  EXPECT_GT(count(-1.2f, red), 300) << "the checker's red squares";
  EXPECT_GT(count(-1.2f, white), 300) << "the checker's white squares";
  EXPECT_GT(count(1.2f, green), 2000) << "the broken texture's box in its material's colour";
}

TEST_F(DisplayTest, ADearImguiWindowThroughTheBridge) {
  constexpr int kWidth = 320, kHeight = 240;
  MakeTarget(kWidth, kHeight);
  const float magenta[4] = {0.6f, 0.1f, 0.6f, 1.0f};
  context_->SetClearColor(magenta);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(kWidth, kHeight);
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.IniFilename = nullptr;
  ImGui::StyleColorsDark();
  std::vector<uint8_t> pixels;
  {
    ImguiBridge bridge(context_.get(), scene_.get());
    kvrfRenderRequest_ request{};
    // Logical pixels, y down: the camera looks along +z with -y up.
    request.camera.pos[0] = kWidth / 2.0f;
    request.camera.pos[1] = kHeight / 2.0f;
    request.camera.pos[2] = -1;
    request.camera.forward[2] = 1;
    request.camera.up[1] = -1;
    request.camera.frustum_width = kWidth / 2.0f;
    request.camera.frustum_bottom = -kHeight / 2.0f;
    request.camera.frustum_top = kHeight / 2.0f;
    request.camera.frustum_near = 0.5f;
    request.camera.frustum_far = 2;
    request.camera.orthographic = 1;
    request.draw_mode = DRAW_MODE_DEFAULT;
    for (int frame = 0; frame < 2; ++frame) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(60, 50));
      ImGui::SetNextWindowSize(ImVec2(180, 120));
      ImGui::Begin("Bridge");
      ImGui::Text("Hello from the bridge");
      ImGui::End();
      bridge.Update();
      pixels = Draw(request, kWidth, kHeight);
    }
  }
  ImGui::DestroyContext(imgui);
  ImGui::SetCurrentContext(previous);
  EXPECT_TRUE(testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/imgui_bridge.png", kWidth,
                                kHeight, pixels));

  const auto at = [&](int x, int y) { return &pixels[(size_t(y) * kWidth + x) * 4]; };
  const auto is_magenta = [&](int x, int y) {
    const uint8_t* p = at(x, y);
    return p[0] > 120 && p[2] > 120 && p[1] < 60;
  };
  // The title bar: a band of one colour, bluer than it is red, across the window's top.
  int title = 0, outside = 0;
  const uint8_t* reference = at(150, 56);
  for (int x = 64; x < 236; x += 4) {
    const uint8_t* p = at(x, 54);
    const bool same = std::abs(p[0] - reference[0]) < 12 && std::abs(p[2] - reference[2]) < 12;
    title += same && !is_magenta(x, 54) && p[2] > p[0];
  }
  for (int x = 0; x < kWidth; x += 8) outside += is_magenta(x, 20) + is_magenta(x, 220);
  for (int y = 0; y < kHeight; y += 8) outside += is_magenta(20, y) + is_magenta(300, y);
  EXPECT_GT(title, 30) << "title bar at the window's top";
  EXPECT_EQ(outside, 2 * (kWidth / 8) + 2 * (kHeight / 8)) << "nothing drawn outside the window";
  EXPECT_FALSE(is_magenta(150, 120)) << "the window's body";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A caller that updates and never draws: the engine's commands, and the handles of the freed
// renderables, must not pile up until the driver breaks.
TEST_F(DisplayTest, ManyDecorationUpdatesWithoutAFrame) {
  testing::TestModelPtr m = testing::MakeModel([](kvModel&) {});
  testing::TestDataPtr d = testing::MakeData(m.get());
  ModelDecorations decorations(context_.get(), scene_.get(), m.get(), 100);
  kvvGeom sphere;
  std::memset(&sphere, 0, sizeof(sphere));
  sphere.type = kvGEOM_SPHERE;
  sphere.size[0] = sphere.size[1] = sphere.size[2] = 0.1f;
  sphere.mat[0] = sphere.mat[4] = sphere.mat[8] = 1;
  const std::vector<kvvGeom> extra(50, sphere);
  kvvCamera camera;
  kvv_defaultFreeCamera(m.get(), &camera);
  for (int i = 0; i < 2000; ++i) {
    decorations.Update(d.get(), nullptr, nullptr, camera, {0, 0, 8, 6}, {}, extra.data(),
                       int64_t(extra.size()));
  }
  EXPECT_EQ(decorations.renderables().size(), 50u);
  decorations.Update(nullptr, nullptr, nullptr, camera, {0, 0, 8, 6}, {}, extra.data(), 1);
  EXPECT_TRUE(decorations.renderables().empty()) << "no step, nothing drawn";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

}  // namespace
}  // namespace kinevo
