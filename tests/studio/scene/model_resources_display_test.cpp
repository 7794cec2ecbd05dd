// Real pixels: a model's textured mesh, height field, flex and skin drawn with OpenGL on Mesa
// under a virtual X display. The image is written to model_resources.png in the build folder.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_view.h"
#include "studio/scene/flex_mesh_data.h"
#include "studio/scene/model_resources.h"
#include "studio/scene/skin_mesh_data.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/front_camera.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_writer.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::IsEmpty;

constexpr int kSize = 256;
constexpr float kClear[4] = {0.1f, 0.1f, 0.1f, 1.0f};

// One texture (a 4 x 4 red and white checker, held in the model), one white material using it,
// a textured unit quad (mesh 0) and a 5 x 5 height field with a bump in the middle.
testing::TestModelPtr TexturedModel() {
  // The counts set here bound everything written below: 4 x 4 texels of 3 channels are 48 bytes of
  // texture data, and 5 x 5 height samples are 25. Changing a shape further down means changing
  // its count here too, or the writes run past the arrays.
  testing::TestModelPtr m = testing::MakeModel([](kvModel& s) {
    s.ntex = 1;
    s.ntexdata = 4 * 4 * 3;
    s.nmat = 1;
    s.nmesh = 1;
    s.nmeshvert = 4;
    s.nmeshnormal = 4;
    s.nmeshtexcoord = 4;
    s.nmeshface = 2;
    s.nhfield = 1;
    s.nhfielddata = 25;
  });
  m->tex_width[0] = m->tex_height[0] = 4;
  m->tex_nchannel[0] = 3;
  m->tex_adr[0] = 0;
  m->tex_colorspace[0] = kvCOLORSPACE_SRGB;
  for (int i = 0; i < 16; ++i) {
    // Texel i sits in column i % 4 and row i / 4, and an even sum is red. Texel 0 gives 0 and is
    // red, while texels 1 and 4 both give 1 and are white, so neighbours differ in both
    // directions.
    const bool red = ((i % 4) + (i / 4)) % 2 == 0;
    m->tex_data[3 * i] = 255;
    m->tex_data[3 * i + 1] = m->tex_data[3 * i + 2] = red ? 0 : 255;
  }
  m->mat_texid[kvTEXROLE_RGB] = 0;
  for (int c = 0; c < 4; ++c) m->mat_rgba[c] = 1;
  m->mat_specular[0] = 0.5f;
  m->mat_shininess[0] = 0.5f;

  const float vertices[12] = {-0.9f, -0.9f, 0, 0.9f, -0.9f, 0, 0.9f, 0.9f, 0, -0.9f, 0.9f, 0};
  const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  // Both triangles run counter-clockwise seen from +z, the side the normals point to. Positions,
  // normals and texture coordinates are stored in the same corner order, so one index list serves
  // all three.
  const int faces[6] = {0, 1, 2, 0, 2, 3};
  std::copy_n(vertices, 12, m->mesh_vert);
  for (int v = 0; v < 4; ++v) m->mesh_normal[3 * v + 2] = 1;
  std::copy_n(uvs, 8, m->mesh_texcoord);
  std::copy_n(faces, 6, m->mesh_face);
  std::copy_n(faces, 6, m->mesh_facenormal);
  std::copy_n(faces, 6, m->mesh_facetexcoord);
  m->mesh_vertnum[0] = m->mesh_normalnum[0] = m->mesh_texcoordnum[0] = 4;
  m->mesh_facenum[0] = 2;
  // A graph address of -1 says that the mesh has no convex hull record.
  m->mesh_graphadr[0] = -1;

  m->hfield_nrow[0] = m->hfield_ncol[0] = 5;
  const double size[4] = {0.9, 0.9, 0.4, 0.1};
  std::copy_n(size, 4, m->hfield_size);
  // The bump is a Gaussian centred on sample (2, 2): exp(0) = 1 there, and exp(-8 / 2), about
  // 0.018, at a corner. Samples therefore stay between 0 and 1.
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      m->hfield_data[5 * r + c] =
          static_cast<float>(std::exp(-((r - 2) * (r - 2) + (c - 2) * (c - 2)) / 2.0));
    }
  }
  m->vis.quality.numquads = 2;
  return m;
}

kvrfMaterial_ Coloured(float r, float g, float b) {
  kvrfMaterial_ material = kvrf_defaultMaterial();
  material.color[0] = r;
  material.color[1] = g;
  material.color[2] = b;
  return material;
}

class ModelResourcesDisplay : public ::testing::Test {
 protected:
  // Adds a renderable of `mesh` at `position`, turned by `rotation` (row-major).
  Renderable* Add(Mesh* mesh, const kvrfMaterial_& material, const float position[3],
                  const float rotation[9]) {
    // Holding the renderables through unique_ptr keeps the returned pointers valid when the vector
    // grows. The mesh comes in as a bare pointer, so the caller has to keep it alive until the
    // drawing is done.
    renderables_.push_back(
        std::make_unique<Renderable>(kvrfRenderableParams_{true, true, 0}, context_->cache()));
    Renderable* renderable = renderables_.back().get();
    renderable->SetMesh(mesh, 0, 0);
    renderable->SetMaterial(material);
    renderable->SetPose(position, rotation);
    scene_->AddToScene(renderable);
    return renderable;
  }

  std::vector<uint8_t> Draw() {
    return testing::Draw(*context_, scene_.get(), target_.get(), kSize, kSize,
                         testing::HeadlitRequest(FrontCamera()));
  }

  // Pixels of the square of half-size 24 around the image position of world (x, y, 0) that
  // `match` accepts.
  template <typename Match>
  static int Count(const std::vector<uint8_t>& pixels, float x, float y, Match match) {
    // World -2.5 to 2.5 spans the image, which has to agree with the front camera. For x = -1.2
    // this is 0.26 * 256 = 66.56, so column 66; y = 1.2 gives row 66 because rows count downwards.
    // Nothing clamps the square, so its centre must stay at least 24 pixels inside the image.
    const int cx = static_cast<int>((x / 2.5f + 1) * 0.5f * kSize);
    const int cy = static_cast<int>((1 - (y / 2.5f + 1) * 0.5f) * kSize);  // rows top first
    int count = 0;
    for (int py = cy - 24; py <= cy + 24; ++py) {
      for (int px = cx - 24; px <= cx + 24; ++px) {
        count += match(&pixels[size_t(py * kSize + px) * 4]);
      }
    }
    return count;
  }

  // The order of these members matters. Offscreen GL is prepared before the context is made, and
  // the error capture exists before it too, so messages from its creation are caught. Destruction
  // runs backwards: renderables go first, then the target and the scene, and the context after
  // them.
  bool prepared_ = testing::PrepareOffscreenGl();
  ErrorCapture errors_;
  std::unique_ptr<RenderContext> context_ = testing::OpenGlContext();
  std::unique_ptr<SceneView> scene_ =
      std::make_unique<SceneView>(context_->library(), context_->cache());
  std::unique_ptr<RenderTarget> target_ = testing::OffscreenTarget(*context_, kSize, kSize);
  std::vector<std::unique_ptr<Renderable>> renderables_;
};

TEST_F(ModelResourcesDisplay, MeshesAndTexturesOfAModelAreDrawn) {
  context_->SetClearColor(kClear);
  testing::TestModelPtr model = TexturedModel();
  ModelResources resources(model.get(), context_.get());
  ASSERT_NE(resources.GetMesh(0), nullptr);
  ASSERT_NE(resources.GetHeightField(0), nullptr);
  ASSERT_NE(resources.GetTexture(0), nullptr);

  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  kvrfMaterial_ textured = Coloured(0.5f, 0.5f, 0.5f);  // grey: the material's colour replaces it
  resources.ApplyMaterialValues(0, &textured);
  const float quad_at[3] = {-1.2f, 1.2f, 0};
  Add(resources.GetMesh(0), textured, quad_at, identity);

  // The height field tipped back by 50 degrees about x, so its bump and walls show.
  const float c = std::cos(-0.87f), s = std::sin(-0.87f);
  // A rotation about x, row-major. With s about -0.76 and c about 0.64, the field's up axis (0, 0,
  // 1) turns to about (0, 0.76, 0.64), so the bump leans towards the top of the image.
  const float tipped[9] = {1, 0, 0, 0, c, -s, 0, s, c};
  const float field_at[3] = {1.2f, 1.2f, 0};
  Add(resources.GetHeightField(0), Coloured(0.1f, 0.8f, 0.1f), field_at, tipped);

  testing::FlexSpec square = testing::Square({0, 0});
  testing::Flex flex = testing::MakeFlex(square);
  MeshPtr flex_mesh = BuildFlexMeshData(context_.get(), flex.m.get(), flex.d.get(), 0);
  const float flex_at[3] = {-1.7f, -1.7f, 0};
  Add(flex_mesh.get(), Coloured(1.0f, 0.5f, 0.0f), flex_at, identity);

  testing::Skin skin = testing::MakeSkin(1.0f, 1);
  MeshPtr skin_mesh = BuildSkinMeshData(context_.get(), skin.m.get(), skin.d.get(), 0);
  const float skin_at[3] = {0.7f, -1.7f, 0};
  Add(skin_mesh.get(), Coloured(0.1f, 0.2f, 1.0f), skin_at, identity);

  const std::vector<uint8_t> pixels = Draw();
  const std::string png = std::string(KV_TEST_OUTPUT_DIR) + "/model_resources.png";
  // The image is written before the colour checks, and a failed write does not stop the test, so a
  // picture is there to look at when a count falls short.
  EXPECT_TRUE(testing::WritePng(png, kSize, kSize, pixels)) << png;

  // These tests compare channels with each other, since lighting changes brightness. The last
  // condition keeps orange out of red: (200, 90, 20) passes the first three, but 20 + 10 is not
  // above 90.
  auto red = [](const uint8_t* p) {
    return p[0] > 120 && p[1] < p[0] / 2 && p[2] < p[0] / 2 && p[2] + 10 > p[1];
  };
  auto white = [](const uint8_t* p) { return p[0] > 120 && p[1] > 120 && p[2] > 120; };
  auto green = [](const uint8_t* p) { return p[1] > p[0] + 30 && p[1] > p[2] + 30; };
  auto orange = [](const uint8_t* p) { return p[0] > p[1] + 20 && p[1] > p[2] + 15; };
  auto blue = [](const uint8_t* p) { return p[2] > p[0] + 30 && p[2] > p[1] + 20; };
  // A square holds 49 x 49 = 2401 pixels, and the minimum counts are set against that. Red and
  // white share the same square, so neither can fill it.
  EXPECT_GT(Count(pixels, -1.2f, 1.2f, red), 300) << "the checker's red squares";
  EXPECT_GT(Count(pixels, -1.2f, 1.2f, white), 300) << "the checker's white squares";
  EXPECT_GT(Count(pixels, 1.2f, 1.2f, green), 1000) << "the height field";
  // The flex is sampled 0.5 right of and above flex_at, and the skin 0.2 from skin_at, because
  // those positions are not the middles of the shapes. Moving a placement means moving its
  // sampling point as well.
  EXPECT_GT(Count(pixels, -1.2f, -1.2f, orange), 1500) << "the flex";
  EXPECT_GT(Count(pixels, 0.9f, -1.5f, blue), 300) << "the skin";
  // The first pixel is the top left corner, near world (-2.5, 2.5). The closest shape is the quad,
  // whose edges reach only -2.1 and 2.1, so background is expected here.
  const uint8_t* corner = &pixels[0];
  EXPECT_LT(int(corner[0]) + corner[1] + corner[2], 150) << "the clear colour";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

}  // namespace
}  // namespace kinevo
