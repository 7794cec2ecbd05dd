// Picking against real pixels: the sample model drawn with OpenGL on Mesa under a virtual X
// display from its "overview" camera; a pick through the middle of the pixels where a body is
// drawn returns that body. The image is written to pick_sample.png in the build folder.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/scene_view.h"
#include "studio/scene/model_renderables.h"
#include "studio/scene/model_resources.h"
#include "studio/ux/interaction/pick.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_writer.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

constexpr int kPickSize = 256;
constexpr float kPickClear[4] = {0.6f, 0.1f, 0.6f, 1.0f};  // magenta: nothing in the model is

// The renderer's camera for the engine camera `cam`, from the engine's own frame and frustum:
// the picture and the pick see the same view.
kvvGLCamera_ GlCamera(const kvModel* m, const kvData* d, const kvvCamera* cam) {
  double head[3], forward[3], up[3];
  kvv_cameraFrame(head, forward, up, nullptr, d, cam);
  float zver[2], zhor[2], zclip[2];
  kvv_cameraFrustum(zver, zhor, zclip, m, cam);
  kvvGLCamera_ camera{};
  for (int k = 0; k < 3; ++k) {
    camera.pos[k] = float(head[k]);
    camera.forward[k] = float(forward[k]);
    camera.up[k] = float(up[k]);
  }
  camera.frustum_bottom = -zver[0];
  camera.frustum_top = zver[1];
  camera.frustum_near = zclip[0];
  camera.frustum_far = zclip[1];
  return camera;
}

class PickDisplay : public ::testing::Test {
 protected:
  std::vector<uint8_t> Draw(const kvvGLCamera_& camera) {
    return testing::Draw(*context_, scene_.get(), target_.get(), kPickSize, kPickSize,
                         testing::HeadlitRequest(camera));
  }

  bool prepared_ = testing::PrepareOffscreenGl();
  std::unique_ptr<RenderContext> context_ = testing::OpenGlContext();
  std::unique_ptr<SceneView> scene_ =
      std::make_unique<SceneView>(context_->library(), context_->cache());
  std::unique_ptr<RenderTarget> target_ = testing::OffscreenTarget(*context_, kPickSize, kPickSize);
};

TEST_F(PickDisplay, APickWhereABodyIsDrawnReturnsThatBody) {
  context_->SetClearColor(kPickClear);
  char error[512] = "";
  const std::string path = std::string(KV_TEST_MODELS_DIR) + "/sample.json";
  testing::TestModelPtr model(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
  ASSERT_NE(model, nullptr) << error;
  const kvModel* m = model.get();
  testing::TestDataPtr data(kv_makeData(m));
  kvData* d = data.get();
  kv_forward(m, d);

  kvvCamera cam;
  kvv_defaultCamera(&cam);
  cam.type = kvCAMERA_FIXED;
  cam.fixedcamid = kv_name2id(m, kvOBJ_CAMERA, "overview");
  ASSERT_GE(cam.fixedcamid, 0);
  kvvOption opt;
  kvv_defaultOption(&opt);

  ModelResources resources(m, context_.get());
  ModelRenderables renderables(scene_.get(), &resources);
  renderables.Update(d);
  const std::vector<uint8_t> image = Draw(GlCamera(m, d, &cam));
  ASSERT_TRUE(testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/pick_sample.png", kPickSize,
                                kPickSize, image));

  // The middle of the pixels of one colour class; rows from the top, as Pick counts them.
  struct Class {
    const char* body;
    bool (*holds)(const uint8_t* p);
  };
  const Class classes[] = {
      {"pole", [](const uint8_t* p) { return p[0] > 90 && p[1] * 2 < p[0] && p[2] * 2 < p[0]; }},
      {"slider",  // the yellow block, orange in this light
       [](const uint8_t* p) {
         return p[0] > 60 && p[1] * 5 > p[0] * 2 && p[1] < p[0] && p[2] * 4 < p[1];
       }},
  };
  for (const Class& c : classes) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int py = 0; py < kPickSize; ++py) {
      for (int px = 0; px < kPickSize; ++px) {
        if (c.holds(&image[size_t(py * kPickSize + px) * 4])) {
          sx += px + 0.5;
          sy += py + 0.5;
          ++n;
        }
      }
    }
    ASSERT_GT(n, 10) << c.body << " is not in the picture";
    const float x = float(sx / n / kPickSize), y = float(sy / n / kPickSize);
    studio::PickResult hit = studio::Pick(m, d, &cam, x, y, 1.0f, &opt);
    EXPECT_EQ(hit.body, kv_name2id(m, kvOBJ_BODY, c.body))
        << c.body << " drawn around (" << x << ", " << y << ")";
    EXPECT_GT(hit.dist, 0);
  }
  // The magenta sky above the horizon hits nothing.
  int sky_x = -1, sky_y = -1;
  for (int py = 0; py < kPickSize && sky_x < 0; ++py) {
    for (int px = 0; px < kPickSize; ++px) {
      const uint8_t* p = &image[size_t(py * kPickSize + px) * 4];
      if (p[0] > 120 && p[2] > 120 && p[1] < 60) {
        sky_x = px;
        sky_y = py;
        break;
      }
    }
  }
  if (sky_x >= 0) {
    studio::PickResult miss = studio::Pick(m, d, &cam, (sky_x + 0.5f) / kPickSize,
                                           (sky_y + 0.5f) / kPickSize, 1.0f, &opt);
    EXPECT_EQ(miss.dist, -1);
    EXPECT_EQ(miss.body, -1);
  }
}

}  // namespace
}  // namespace kinevo
