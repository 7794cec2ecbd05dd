// Uploads from data that Python frees right away: the frame drawn afterwards still shows the
// uploaded bytes. OpenGL on Mesa under a virtual X display.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "python/render/upload_data.h"
#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/front_camera.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_writer.h"

namespace {

// Each test fills a data struct, uploads from it, frees it at once and floods the heap with blocks
// of the same size before a 64 x 64 frame is drawn and its pixels are checked. The fixture owns
// the context, scene, target and renderable, while the texture or mesh under test is a local of
// the test body. A test passes its mesh and material to AddRenderable, then calls Draw and looks
// at the result through Centre. Because those locals die before the fixture does, each test resets
// renderable_ as its last step.
constexpr int kSize = 64;
// As 8-bit colour this is 51, 102, 204 (0.2, 0.4 and 0.8 times 255), the background that the mesh
// test expects in the corner.
constexpr float kClear[4] = {0.2f, 0.4f, 0.8f, 1.0f};

// Fills the heap with blocks of the given size holding `value`, so that bytes freed too early
// would be overwritten before the engine reads them.
std::vector<std::vector<uint8_t>> Scribble(size_t size, uint8_t value) {
  // The caller must keep the result until the frame is drawn, since dropping it would give the
  // blocks back to the heap.
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < 64; ++i) blocks.emplace_back(size, value);
  return blocks;
}

class FreedUploads : public ::testing::Test {
 protected:
  FreedUploads() {
    kinevo::testing::PrepareOffscreenGl();
    context_ = kinevo::testing::OpenGlContext();
    context_->SetClearColor(kClear);
    // The scene takes the library and cache of context_, so the context has to exist first.
    scene_ = std::make_unique<kinevo::SceneView>(context_->library(), context_->cache());
    target_ = kinevo::testing::OffscreenTarget(*context_, kSize, kSize);
  }
  // Releases what was built on the context while context_ is still alive, the renderable before
  // the scene that it was added to. The context itself goes later, with the members.
  ~FreedUploads() override {
    renderable_.reset();
    scene_.reset();
    target_.reset();
  }

  std::vector<uint8_t> Draw(kvrDrawMode_ mode) {
    return kinevo::testing::Draw(*context_, scene_.get(), target_.get(), kSize, kSize,
                                 kinevo::testing::HeadlitRequest(FrontCamera(), mode));
  }

  // For 64 x 64 pixels of four bytes the offset is (32 * 64 + 32) * 4 = 8320. The pointer is into
  // `pixels` and lasts no longer than that vector.
  static const uint8_t* Centre(const std::vector<uint8_t>& pixels) {
    return &pixels[size_t((kSize / 2) * kSize + kSize / 2) * 4];
  }

  // The scene receives a raw pointer and ownership stays with renderable_.
  void AddRenderable(kinevo::Mesh* mesh, const kvrfMaterial_& material) {
    renderable_ = std::make_unique<kinevo::Renderable>(kvrfRenderableParams_{true, true, 0},
                                                       context_->cache());
    renderable_->SetMesh(mesh, 0, 0);
    renderable_->SetMaterial(material);
    scene_->AddToScene(renderable_.get());
  }

  // Declared first and so destroyed last, after the context.
  ErrorCapture errors_;
  std::unique_ptr<kinevo::RenderContext> context_;
  std::unique_ptr<kinevo::SceneView> scene_;
  std::unique_ptr<kinevo::RenderTarget> target_;
  std::unique_ptr<kinevo::Renderable> renderable_;
};

TEST_F(FreedUploads, TextureFreedRightAfterUploadStillColoursTheBox) {
  constexpr int kTex = 16;
  kinevo::TexturePtr texture(new kvrfTexture_(
      context_->engine(), {kTex, kTex, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_LINEAR, kvTEXTURE_2D}, 0));
  std::vector<uint8_t> green(kTex * kTex * 4, 0);
  // Sets green and alpha in each four-byte pixel and leaves red and blue at zero.
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  {
    kvrfTextureData_ data{};
    kinevo::python::SetTextureImage(data, green.data(), green.size());
    kinevo::python::UploadTextureData(*texture, data);
    kinevo::python::FreeTextureData(data);  // what `del` does in Python
  }
  const auto scribbled = Scribble(green.size(), 0xff);  // white where the copy was

  kvrfMaterial_ material = kvrf_defaultMaterial();
  material.color_texture = texture.get();
  AddRenderable(context_->library()->GetBuiltinMeshes(8, 16, 2)->mesh(5), material);
  const std::vector<uint8_t> pixels = Draw(DRAW_MODE_DEFAULT);
  kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/freed_texture_upload.png", kSize,
                            kSize, pixels);
  const uint8_t* c = Centre(pixels);
  EXPECT_GT(c[1], 60) << "green from the texture";
  // Lighting changes the brightness, so red and blue are judged against green: with green at 100
  // they must stay under 25. White bytes would bring all three close together and fail here.
  EXPECT_LT(c[0], c[1] / 4) << "no red: the freed copy was not read";
  EXPECT_LT(c[2], c[1] / 4);
  EXPECT_TRUE(errors_.messages().empty());
  // The texture is a local and is destroyed when this body ends, before the fixture's destructor
  // runs, so the renderable whose material points to it must go now.
  renderable_.reset();
}

TEST_F(FreedUploads, MeshFreedRightAfterUploadStillCoversTheCentre) {
  kvrfMeshConfig_ config{};
  config.max_vertices = 4;
  config.max_indices = 6;
  config.num_attributes = 1;
  config.attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  kinevo::Mesh mesh(context_->engine(), config);
  // A square from -1 to 1 in the plane z = 0; the two triangles below share the diagonal from
  // corner 0 to corner 2.
  const float quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  {
    kvrfMeshData_ data{};
    data.compute_bounds = true;
    kinevo::python::SetMeshVertices(data, config, quad, sizeof(quad));
    kinevo::python::SetMeshIndices(data, config, indices, sizeof(indices));
    kinevo::python::UploadMeshData(mesh, data);
    kinevo::python::FreeMeshData(data);
  }
  const auto scribbled = Scribble(sizeof(quad), 0x7f);  // huge floats where the copy was
  // Read as a 16-bit index, two of these bytes give 0x7f7f = 32639, far beyond the four vertices.
  const auto scribbled_indices = Scribble(sizeof(indices), 0x7f);

  kvrfMaterial_ material = kvrf_defaultMaterial();
  material.segmentation_id = 0x1e140a;  // bytes 10, 20, 30
  AddRenderable(&mesh, material);
  const std::vector<uint8_t> pixels = Draw(DRAW_MODE_SEGMENTATION_BY_ID);
  kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/freed_mesh_upload.png", kSize,
                            kSize, pixels);
  const uint8_t* c = Centre(pixels);
  // The lowest byte of the id comes out in red: 0x0a is 10, 0x14 is 20 and 0x1e is 30.
  EXPECT_EQ(std::vector<uint8_t>(c, c + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
  const uint8_t* corner = &pixels[0];
  // The first pixel lies outside the square and keeps the clear colour, so the centre's value
  // comes from the mesh and not from a frame filled with one colour.
  EXPECT_EQ(std::vector<uint8_t>(corner, corner + 3), (std::vector<uint8_t>{51, 102, 204}));
  EXPECT_TRUE(errors_.messages().empty());
  // The mesh is a local too, so the renderable that uses it is destroyed first.
  renderable_.reset();
}

}  // namespace
