// Real pixels: the sample model's renderables drawn with OpenGL on Mesa under a virtual X
// display from the model's own camera, before and after 100 steps of simulation. The two images
// are written to model_renderables_0.png and model_renderables_100.png in the build folder.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/scene_view.h"
#include "studio/scene/model_renderables.h"
#include "studio/scene/model_resources.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_writer.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::IsEmpty;

constexpr int kRenderablesSize = 256;
constexpr float kRenderablesClear[4] = {0.6f, 0.1f, 0.6f,
                                        1.0f};  // magenta: nothing in the model is

// A disc in the image, rows counted from the top.
struct Disc {
  float x, y, r;
  bool Holds(int px, int py) const { return (px - x) * (px - x) + (py - y) * (py - y) <= r * r; }
};

// Where geom `g` and its bounding sphere appear in the image of `camera`, with `margin` pixels
// more.
Disc Project(const kvvGLCamera_& camera, const kvModel* m, const kvData* d, int g, float margin) {
  const float* f = camera.forward;
  const float* u = camera.up;
  const float right[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2],
                          f[0] * u[1] - f[1] * u[0]};
  float v[3];
  for (int k = 0; k < 3; ++k) v[k] = float(d->geom_xpos[3 * g + k]) - camera.pos[k];
  const float x = v[0] * right[0] + v[1] * right[1] + v[2] * right[2];
  const float y = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
  const float z = v[0] * f[0] + v[1] * f[1] + v[2] * f[2];
  const float scale = camera.frustum_near / camera.frustum_top / z * kRenderablesSize / 2;
  return {kRenderablesSize / 2 + x * scale, kRenderablesSize / 2 - y * scale,
          float(m->geom_rbound[g]) * scale + margin};
}

class ModelRenderablesDisplay : public ::testing::Test {
 protected:
  std::vector<uint8_t> Draw(const kvvGLCamera_& camera) {
    return testing::Draw(*context_, scene_.get(), target_.get(), kRenderablesSize, kRenderablesSize,
                         testing::HeadlitRequest(camera));
  }

  bool prepared_ = testing::PrepareOffscreenGl();
  ErrorCapture errors_;
  std::unique_ptr<RenderContext> context_ = testing::OpenGlContext();
  std::unique_ptr<SceneView> scene_ =
      std::make_unique<SceneView>(context_->library(), context_->cache());
  std::unique_ptr<RenderTarget> target_ =
      testing::OffscreenTarget(*context_, kRenderablesSize, kRenderablesSize);
};

TEST_F(ModelRenderablesDisplay, TheSampleModelMovesWhereItsBodiesMove) {
  context_->SetClearColor(kRenderablesClear);
  char error[512] = "";
  const std::string path = std::string(KV_TEST_MODELS_DIR) + "/sample.json";
  testing::TestModelPtr model(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
  ASSERT_NE(model, nullptr) << error;
  const kvModel* m = model.get();
  testing::TestDataPtr data(kv_makeData(m));
  kvData* d = data.get();
  kv_resetDataKeyframe(m, d, kv_name2id(m, kvOBJ_KEY, "raised"));
  kv_forward(m, d);
  const int cam = kv_name2id(m, kvOBJ_CAMERA, "overview");
  ASSERT_GE(cam, 0);

  ModelResources resources(m, context_.get());
  ModelRenderables renderables(scene_.get(), &resources);
  renderables.Update(d);
  const kvvGLCamera_ camera = testing::ModelCamera(m, d, cam);
  const std::vector<uint8_t> before = Draw(camera);
  std::vector<Disc> moved;
  for (int g = 0; g < m->ngeom; ++g) {
    if (m->body_weldid[m->geom_bodyid[g]] != 0) moved.push_back(Project(camera, m, d, g, 6));
  }
  const Disc ball_before = Project(camera, m, d, kv_name2id(m, kvOBJ_GEOM, "shell"), 0);

  for (int step = 0; step < 100; ++step) kv_step(m, d);
  kv_forward(m, d);
  renderables.Update(d);
  const std::vector<uint8_t> after = Draw(camera);
  for (int g = 0; g < m->ngeom; ++g) {
    if (m->body_weldid[m->geom_bodyid[g]] != 0) moved.push_back(Project(camera, m, d, g, 6));
  }

  const std::string out = KV_TEST_OUTPUT_DIR;
  EXPECT_TRUE(testing::WritePng(out + "/model_renderables_0.png", kRenderablesSize,
                                kRenderablesSize, before));
  EXPECT_TRUE(testing::WritePng(out + "/model_renderables_100.png", kRenderablesSize,
                                kRenderablesSize, after));

  // Pixels that differ, inside the discs of the moving geoms (at either time) and outside them.
  auto differs = [&](int px, int py) {
    const size_t at = size_t(py * kRenderablesSize + px) * 4;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(before[at + c]) - int(after[at + c])) > 8) return true;
    }
    return false;
  };
  int inside = 0, inside_differ = 0, outside = 0, outside_differ = 0;
  int ball = 0, ball_differ = 0;
  for (int py = 0; py < kRenderablesSize; ++py) {
    for (int px = 0; px < kRenderablesSize; ++px) {
      const bool near_moving =
          std::any_of(moved.begin(), moved.end(), [&](const Disc& c) { return c.Holds(px, py); });
      const bool diff = differs(px, py);
      (near_moving ? inside : outside)++;
      (near_moving ? inside_differ : outside_differ) += diff;
      if (ball_before.Holds(px, py)) {
        ++ball;
        ball_differ += diff;
      }
    }
  }
  ASSERT_GT(outside, kRenderablesSize * kRenderablesSize / 2)
      << "most of the image shows what does not move";
  EXPECT_EQ(outside_differ, 0) << "away from the moving bodies the images agree";
  EXPECT_GT(inside_differ, 200) << "the bodies moved";
  ASSERT_GT(ball, 20);
  EXPECT_GT(ball_differ, ball / 3) << "the falling ball left its first place";
  // The floor in front of the camera is drawn: its corner of the image is not the clear colour.
  int magenta = 0;
  for (int py = kRenderablesSize - 20; py < kRenderablesSize; ++py) {
    for (int px = 0; px < 20; ++px) {
      const uint8_t* p = &after[size_t(py * kRenderablesSize + px) * 4];
      magenta += p[0] > 100 && p[2] > 100 && p[1] < 60;
    }
  }
  EXPECT_EQ(magenta, 0);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

}  // namespace
}  // namespace kinevo
