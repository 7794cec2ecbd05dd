/*
 * Checks how a model's textures, meshes, convex hulls, height fields and materials become renderer
 * resources, and what is left out, with which message, when the model's data is bad. The tests
 * build a small model in memory, construct ModelResources from it on an engine with the no-op
 * backend, then look at the getters and at the messages the fixture captured. Texture files come
 * from an in-memory table that a test fills before it constructs the resources, since loading
 * happens in that constructor. Message lists are compared whole and in order, so an extra warning
 * fails a test just as a missing one does. Flex and skin meshes are built by their own functions
 * and checked at the end.
 */
#include "studio/scene/model_resources.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <filament/Engine.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/render_limits.h"
#include "studio/render/texture.h"
#include "studio/scene/flex_mesh_data.h"
#include "studio/scene/model_mesh_data.h"
#include "studio/scene/skin_mesh_data.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/test_assets.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::TestModelPtr;
using testing::TextureFiles;

// One model texture: embedded pixels, or a "scenetex:" file.
struct TextureSpec {
  // By default a texture is 2 x 2 with 3 channels, so embedded pixels for it take 12 bytes. For a
  // file these sizes are only what the model states; the file brings its own.
  int width = 2, height = 2, channels = 3;
  int color_space = kvCOLORSPACE_AUTO;
  int type = kvTEXTURE_2D;
  std::vector<uint8_t> pixels;  // embedded when not empty
  std::string file;
  std::string second;
};

// Builds a model holding the given textures. Array sizes are fixed when the model is made, so a
// first pass adds up pixel bytes and path characters, and a second one fills the arrays.
TestModelPtr TextureModel(const std::vector<TextureSpec>& textures) {
  int data = 0, paths = 0;
  for (const TextureSpec& t : textures) {
    data += static_cast<int>(t.pixels.size());
    // The 20 extra bytes cover the 9 characters of "scenetex:" and a terminator for both strings,
    // 11 in all, with some to spare.
    paths += static_cast<int>(t.file.size() + t.second.size()) + 20;
  }
  TestModelPtr m = testing::MakeModel([&](kvModel& s) {
    s.ntex = static_cast<int>(textures.size());
    s.ntexdata = data;
    s.npaths = paths;
  });
  std::vector<std::string> names;
  // Two names are stored per texture, embedded ones included, so that texture i finds its path at
  // addresses[2 * i] and its second string right after it. Skipping embedded textures here would
  // shift the addresses of those that follow.
  for (const TextureSpec& t : textures) {
    names.push_back("scenetex:" + t.file);
    names.push_back(t.second);
  }
  const std::vector<int> addresses = testing::SetPaths(m.get(), names);
  int at = 0;
  for (size_t i = 0; i < textures.size(); ++i) {
    const TextureSpec& t = textures[i];
    m->tex_width[i] = t.width;
    m->tex_height[i] = t.height;
    m->tex_nchannel[i] = t.channels;
    m->tex_colorspace[i] = t.color_space;
    m->tex_type[i] = t.type;
    if (!t.pixels.empty()) {
      // Embedded pixels are packed back to back: after a 12-byte texture the next one starts at
      // 12. File textures do not advance the offset.
      m->tex_adr[i] = at;
      std::copy(t.pixels.begin(), t.pixels.end(), m->tex_data + at);
      at += static_cast<int>(t.pixels.size());
    } else {
      m->tex_pathadr[i] = addresses[2 * i];
      // An empty second string is stored as -1, meaning none, although an address for it exists.
      m->tex_altpathadr[i] = t.second.empty() ? -1 : addresses[2 * i + 1];
    }
  }
  return m;
}

// Leaves the pixels empty, which is what makes TextureModel store a path instead of data.
TextureSpec File(std::string name, int color_space = kvCOLORSPACE_SRGB, std::string second = "") {
  TextureSpec t;
  t.file = std::move(name);
  t.color_space = color_space;
  t.second = std::move(second);
  return t;
}

TextureSpec Embedded(int width, int height, int channels, std::vector<uint8_t> pixels = {}) {
  TextureSpec t;
  t.width = width;
  t.height = height;
  t.channels = channels;
  // Without given pixels the texture is filled with mid-grey bytes of exactly the size its
  // dimensions call for, so it passes the check on data length.
  t.pixels = pixels.empty() ? std::vector<uint8_t>(size_t(width) * height * channels, 128) : pixels;
  return t;
}

class ModelResourcesTest : public ::testing::Test {
 protected:
  ModelResourcesTest() { TextureFiles::Use(); }
  // Member initialisers run in declaration order and before the constructor body, so the test
  // assets are in place, and errors are being captured, by the time the context is created. The
  // comma expression exists only to run a call at that point.
  bool assets_ = (TestAssets::Use(), true);
  ErrorCapture errors_;
  // The no-op backend needs no graphics driver or display. Engine objects are created and can be
  // checked for null, but no pixels are produced.
  RenderContext context_{kvrfContextConfig_{}, filament::backend::Backend::NOOP};
};

TEST_F(ModelResourcesTest, EmptyModelHasEmptyListsAndDefaultMultipliers) {
  TestModelPtr m = testing::MakeModel([](kvModel&) {});
  ModelResources resources(m.get(), &context_);
  EXPECT_THAT(resources.textures, IsEmpty());
  EXPECT_THAT(resources.meshes, IsEmpty());
  EXPECT_THAT(resources.convex_hulls, IsEmpty());
  EXPECT_THAT(resources.height_fields, IsEmpty());
  EXPECT_EQ(resources.specular_multiplier, 0.2f);
  EXPECT_EQ(resources.shininess_multiplier, 0.1f);
  EXPECT_EQ(resources.emissive_multiplier, 0.3f);
  // Index 0 is already out of range in an empty list, and the getters answer null without a
  // message.
  EXPECT_EQ(resources.GetTexture(0), nullptr);
  EXPECT_EQ(resources.GetMesh(0), nullptr);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelResourcesTest, FileTexturesAreLoadedOncePerIdentity) {
  TextureFiles::Files()["a.ppm"] = testing::Ppm(2, 2, 255, 0, 0);
  // A texture's identity is made of its path, its colour space and its second string. Entries 0
  // and 1 agree on all three and share one texture; 2 differs in colour space and 5 in the second
  // string, so both get their own. Entries 3 and 4 share a failure.
  TestModelPtr m = TextureModel({File("a.ppm"), File("a.ppm"), File("a.ppm", kvCOLORSPACE_LINEAR),
                                 File("missing.ppm"), File("missing.ppm"),
                                 File("a.ppm", kvCOLORSPACE_SRGB, "other")});
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(TextureFiles::Opens(), 4) << "a (sRGB), a (linear), missing, a with a second string";
  ASSERT_NE(resources.GetTexture(0), nullptr);
  EXPECT_EQ(resources.GetTexture(1), resources.GetTexture(0));
  EXPECT_NE(resources.GetTexture(2), nullptr);
  EXPECT_NE(resources.GetTexture(2), resources.GetTexture(0));
  EXPECT_EQ(resources.GetTexture(3), nullptr);
  EXPECT_EQ(resources.GetTexture(4), nullptr);
  EXPECT_NE(resources.GetTexture(5), resources.GetTexture(0));
  // One entry per identity, and the failed file counts as one: six textures give four entries.
  EXPECT_EQ(resources.texture_users.size(), 4u);
  EXPECT_EQ(resources.GetTexture(0)->config.format, PIXEL_FORMAT_RGB8);
  EXPECT_EQ(resources.GetTexture(0)->config.color_space, kvCOLORSPACE_SRGB);
  EXPECT_THAT(errors_.messages(),
              ElementsAre(StartsWith("texture 3 not loaded, left untextured: ")))
      << "one warning for the failed file";
}

TEST_F(ModelResourcesTest, TextureWithNeitherPixelsNorPathIsLeftUntextured) {
  TestModelPtr m = TextureModel({File("a.ppm"), File("a.ppm")});
  // Without an address neither texture has a source. Both now have the same identity, so the
  // failure is reported once, for texture 0, and nothing is opened.
  m->tex_pathadr[0] = m->tex_pathadr[1] = -1;
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(resources.GetTexture(0), nullptr);
  EXPECT_EQ(resources.GetTexture(1), nullptr);
  EXPECT_EQ(TextureFiles::Opens(), 0);
  EXPECT_THAT(errors_.messages(),
              ElementsAre(StartsWith("texture 0 not loaded, left untextured: ")));
}

TEST_F(ModelResourcesTest, UnsupportedChannelCountsAreSkipped) {
  TextureFiles::Files()["two.ppm"] = testing::Ppm(2, 2, 1, 2, 3);
  TextureSpec file = File("two.ppm");
  file.channels = 2;
  // The channel count that matters is the model's, not the file's: the file holds ordinary
  // 3-channel pixels and is still refused because the model says 2. The valid third texture shows
  // that loading goes on after a refusal.
  TestModelPtr m = TextureModel({Embedded(2, 2, 2), file, Embedded(1, 1, 3)});
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(resources.GetTexture(0), nullptr);
  EXPECT_EQ(resources.GetTexture(1), nullptr);
  ASSERT_NE(resources.GetTexture(2), nullptr);
  EXPECT_EQ(resources.GetTexture(2)->config.format, PIXEL_FORMAT_RGB8);
  EXPECT_THAT(errors_.messages(), ElementsAre("texture 0: can't upload 2-channel data, skipping",
                                              "texture 1: can't upload 2-channel data, skipping"));
}

// A texture past the size limit is left out with a warning that names it, its size and the limit,
// as one of a channel count the renderer cannot upload, and the model's other textures are made.
TEST_F(ModelResourcesTest, TexturesPastTheSizeLimitAreSkippedWithAWarning) {
  // The oversized textures are one pixel wide or high, so passing the limit takes only 16385 * 3 =
  // 49155 bytes of pixels.
  constexpr int kPast = kMaxSurfaceSide + 1;
  TextureFiles::Files()["wide.ppm"] = testing::Ppm(kPast, 1, 1, 2, 3);
  // The cases cover height from embedded pixels, width from a file, a repeat of that file, and a
  // side exactly at the limit. The last one must load, since the limit is inclusive. The repeated
  // file shares the first one's result and adds no warning.
  TestModelPtr m = TextureModel(
      {Embedded(1, kPast, 3), File("wide.ppm"), File("wide.ppm"), Embedded(kMaxSurfaceSide, 1, 3)});
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(resources.GetTexture(0), nullptr);
  EXPECT_EQ(resources.GetTexture(1), nullptr);
  EXPECT_EQ(resources.GetTexture(2), nullptr) << "the same file, loaded once";
  ASSERT_NE(resources.GetTexture(3), nullptr);
  EXPECT_NE(resources.GetTexture(3)->engine_texture(), nullptr);
  EXPECT_THAT(errors_.messages(),
              ElementsAre("texture 0: can't upload 1 x 16385 pixels, at most 16384 pixels a side, "
                          "skipping",
                          "texture 1 (scenetex:wide.ppm): can't upload 16385 x 1 pixels, at most "
                          "16384 pixels a side, skipping"));
}

// With a driver's smaller limits, a cube map's faces are held to the cube-map limit and other
// textures to the 2-D one. In a child process: the limits are the process's.
TEST_F(ModelResourcesTest, CubeMapsAreSkippedPastTheCubeMapLimit) {
  // In this style the child runs the test program afresh up to this test instead of continuing
  // from a fork, which matters because the engine has threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto skipped_past_the_cube_limit = [&] {
    // The limits become 8 pixels a side for 2-D textures and 4 for cube-map faces. They are noted
    // before the resources are built, as the sizes are checked then.
    NoteDriverTextureLimits(8, 4);
    TextureSpec cube = Embedded(5, 5, 3);
    // Six 4 x 4 faces stacked in a column. Its height of 24 is over both limits, yet it is
    // accepted, because a single face is what gets measured. The 5 x 5 cube fails by one pixel,
    // and the 8 x 1 texture sits exactly on the 2-D limit.
    TextureSpec strip = Embedded(4, 24, 3);
    cube.type = kvTEXTURE_CUBE;
    strip.type = kvTEXTURE_SKYBOX;
    TestModelPtr m = TextureModel({cube, strip, Embedded(8, 1, 3)});
    ModelResources resources(m.get(), &context_);
    const std::vector<std::string> expected = {
        "texture 0: can't upload a cube map of 5 x 5 pixels, its faces at most 4 pixels a side, "
        "skipping"};
    // The parent sees only the exit code and stderr of the child, so the messages are printed to
    // show up in the report if the test fails.
    for (const std::string& message : errors_.messages()) {
      std::fprintf(stderr, "%s\n", message.c_str());
    }
    return !resources.GetTexture(0) && resources.GetTexture(1) && resources.GetTexture(2) &&
           errors_.messages() == expected;
  };
  // _Exit: the fixture's engine is still alive in the child, and a leak check at exit would
  // count what it holds.
  EXPECT_EXIT(std::_Exit(skipped_past_the_cube_limit() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(ModelResourcesTest, OneRowGreyscaleIsNotTakenForKtx) {
  // One row of one channel is also the shape in which KTX bytes are embedded in a model. Without
  // the KTX identifier at the start, such a texture has to stay plain 8-bit grey, just like the
  // two-row one.
  TestModelPtr m = TextureModel({Embedded(8, 1, 1), Embedded(8, 2, 1)});
  ModelResources resources(m.get(), &context_);
  ASSERT_NE(resources.GetTexture(0), nullptr);
  EXPECT_EQ(resources.GetTexture(0)->config.format, PIXEL_FORMAT_R8);
  EXPECT_NE(resources.GetTexture(0)->engine_texture(), nullptr);
  EXPECT_EQ(resources.GetTexture(1)->config.format, PIXEL_FORMAT_R8);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// KTX bytes the reader would refuse cost their texture, with a warning naming it and the reason,
// and the model's other textures are made: embedded ones and files alike.
TEST_F(ModelResourcesTest, BrokenKtxBytesAreSkippedBeforeTheReader) {
  // These twelve bytes are the KTX1 identifier. A KTX1 header takes 64 bytes, so the 40 here are
  // recognised as KTX and then refused as too short.
  std::vector<uint8_t> cut = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
  cut.resize(40, 0xFF);  // a header cut short
  std::vector<uint8_t> swapped = cut;
  // At 96 bytes the data is longer than the header, so the length check passes and the byte-order
  // mark at offset 12 is reached. 04 03 02 01 is the order of a big-endian file.
  swapped.resize(96, 0);
  const uint8_t big_endian[4] = {0x04, 0x03, 0x02, 0x01};
  std::copy(big_endian, big_endian + 4, swapped.begin() + 12);
  EXPECT_EQ(ModelTextureFormat(1, 1, cut.data(), cut.size()), PIXEL_FORMAT_KTX);
  // Eleven bytes are one short of the identifier, so the same data counts as plain grey pixels.
  EXPECT_EQ(ModelTextureFormat(1, 1, cut.data(), 11), PIXEL_FORMAT_R8);
  // A file is read as one row of 3 channels; a model texture of one channel takes the first third
  // of its pixels as a KTX file.
  TextureFiles::Files()["cut.ppm"] = testing::Ppm(96, 1, 0, 0, 0);
  std::vector<uint8_t>& file = TextureFiles::Files()["cut.ppm"];
  // The file's pixels are its last 96 * 3 = 288 bytes. Counting back from the end skips the text
  // header whatever its length, and the KTX bytes then fill the first 96 of them.
  std::copy(swapped.begin(), swapped.end(), file.end() - 3 * 96);
  TextureSpec cut_file = File("cut.ppm");
  // With one channel, 96 of the 288 bytes are taken, which is exactly the KTX data placed there.
  cut_file.channels = 1;
  TestModelPtr m = TextureModel({Embedded(int(cut.size()), 1, 1, cut), Embedded(2, 2, 3),
                                 Embedded(int(swapped.size()), 1, 1, swapped), cut_file});
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(resources.GetTexture(0), nullptr);
  ASSERT_NE(resources.GetTexture(1), nullptr);
  EXPECT_NE(resources.GetTexture(1)->engine_texture(), nullptr);
  EXPECT_EQ(resources.GetTexture(2), nullptr);
  EXPECT_EQ(resources.GetTexture(3), nullptr);
  EXPECT_THAT(errors_.messages(),
              ElementsAre("texture 0: invalid KTX1 data (shorter than a KTX1 header), skipping",
                          "texture 2: invalid KTX1 data (byte order not supported), skipping",
                          "texture 3 (scenetex:cut.ppm): invalid KTX1 data (byte order not "
                          "supported), skipping"));
}

TEST_F(ModelResourcesTest, EmbeddedPixelsOutsideTheModelAreRefused) {
  TestModelPtr m = TextureModel({Embedded(2, 2, 3)});
  m->tex_width[0] = 4;  // 48 bytes claimed, 12 held
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(resources.GetTexture(0), nullptr);
  EXPECT_THAT(errors_.messages(), ElementsAre("Invalid pixel data of texture 0"));
}

TEST_F(ModelResourcesTest, PhongMultipliersComeFromCustomNumerics) {
  // Three cases in one model: a numeric with two values, where the first is used; an empty one,
  // which leaves the default; and one with a single value.
  TestModelPtr m = testing::CustomModel({{"filament.phong.specular_multiplier", {2, 3}},
                                         {"filament.phong.emissive_multiplier", {}},
                                         {"filament.phong.shininess_multiplier", {0.5}}});
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(resources.specular_multiplier, 2.0f);
  EXPECT_EQ(resources.shininess_multiplier, 0.5f);
  EXPECT_EQ(resources.emissive_multiplier, 0.3f) << "an empty numeric leaves the default";
}

TEST_F(ModelResourcesTest, MeshesHullsAndHeightFieldsBecomeEngineMeshes) {
  TestModelPtr m = testing::MakeModel([](kvModel& s) {
    s.nmesh = 2;
    s.nmeshvert = 3;
    s.nmeshnormal = 3;
    s.nmeshface = 1;
    // The hull record for 3 vertices and 1 face: 2 counts, 3 entries per vertex (9), and two
    // groups of 3 for the face, 17 in all. The face's vertex indices come last, from 2 + 9 + 3 =
    // 14, where they are filled in below.
    s.nmeshgraph = 2 + 9 + 3 + 3;
    s.nhfield = 1;
    s.nhfielddata = 4;
  });
  const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::copy_n(vertices, 9, m->mesh_vert);
  for (int v = 0; v < 3; ++v) m->mesh_normal[3 * v + 2] = 1;
  // Both meshes claim the only 3 vertices and the only face there are, so they share the same
  // triangle. What differs is the hull: mesh 0 has none.
  for (int i = 0; i < 2; ++i) {
    m->mesh_vertnum[i] = 3;
    m->mesh_normalnum[i] = 3;
    m->mesh_facenum[i] = 1;
    m->mesh_texcoordadr[i] = -1;
  }
  for (int k = 0; k < 3; ++k) m->mesh_face[k] = m->mesh_facenormal[k] = k;
  m->mesh_graphadr[0] = -1;
  m->mesh_graphadr[1] = 0;  // mesh 1 has a hull of 3 vertices and 1 face
  m->mesh_graph[0] = 3;
  m->mesh_graph[1] = 1;
  for (int k = 0; k < 3; ++k) m->mesh_graph[14 + k] = k;
  m->hfield_nrow[0] = m->hfield_ncol[0] = 2;
  for (int k = 0; k < 4; ++k) m->hfield_size[k] = 1;
  m->vis.quality.numquads = 0;

  ModelResources resources(m.get(), &context_);
  ASSERT_NE(resources.GetMesh(0), nullptr);
  EXPECT_NE(resources.GetMesh(0)->vertex_buffer(), nullptr);
  EXPECT_EQ(resources.GetMesh(0)->config().max_vertices, 3);
  EXPECT_EQ(resources.GetConvexHull(0), nullptr) << "no hull record";
  ASSERT_NE(resources.GetConvexHull(1), nullptr);
  EXPECT_EQ(resources.GetMesh(2), nullptr);
  EXPECT_EQ(resources.GetMesh(-1), nullptr);
  ASSERT_NE(resources.GetHeightField(0), nullptr);
  // The field has a single cell. Raising numquads from 0 to 1 adds six vertices, 36 to 42, which
  // makes the rebuild below visible in the vertex count.
  EXPECT_EQ(resources.GetHeightField(0)->config().max_vertices, 36);

  m->vis.quality.numquads = 1;
  resources.UpdateHeightField(m.get(), 0);
  EXPECT_EQ(resources.GetHeightField(0)->config().max_vertices, 42);
  // This model has no height field at all, yet the expected message is about the model and not the
  // index. The model is therefore compared first, and the index only when it is the one the
  // resources were built from.
  TestModelPtr other = testing::MakeModel([](kvModel&) {});
  resources.UpdateHeightField(other.get(), 0);
  resources.UpdateHeightField(m.get(), 1);
  // Both refused updates leave the mesh from the last good one in place.
  EXPECT_EQ(resources.GetHeightField(0)->config().max_vertices, 42);
  context_.Flush();
  EXPECT_THAT(errors_.messages(), ElementsAre("Model mismatch.", "Invalid height field index 1"));
}

TEST_F(ModelResourcesTest, MalformedMeshAndHeightFieldAreLeftOutWithAMessage) {
  TestModelPtr m = testing::MakeModel([](kvModel& s) {
    s.nmesh = 1;
    s.nmeshvert = 3;
    s.nmeshnormal = 3;
    s.nmeshface = 1;
    s.nhfield = 1;
    s.nhfielddata = 3;
  });
  m->mesh_vertnum[0] = 3;
  m->mesh_normalnum[0] = 3;
  m->mesh_facenum[0] = 1;
  m->mesh_texcoordadr[0] = -1;
  m->mesh_graphadr[0] = -1;
  m->mesh_face[0] = 0;
  m->mesh_face[1] = 1;
  // Valid indices for this mesh are 0 to 2. The error has to be found before the vertex is read,
  // as this index lies far beyond the array.
  m->mesh_face[2] = 3000000;                  // far outside
  m->hfield_nrow[0] = m->hfield_ncol[0] = 2;  // 4 samples of 3
  ModelResources resources(m.get(), &context_);
  EXPECT_EQ(resources.GetMesh(0), nullptr);
  EXPECT_EQ(resources.GetHeightField(0), nullptr);
  // The bad mesh does not stop the height field from being examined: both are left null and both
  // are reported, meshes first.
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Invalid mesh 0: face vertex index outside the mesh's vertices.",
                          "Invalid height field 0: elevation samples outside the model's "
                          "height-field data."));
}

TEST_F(ModelResourcesTest, MaterialValuesFromTheModelMaterial) {
  TextureFiles::Files()["a.ppm"] = testing::Ppm(2, 2, 255, 0, 0);
  TestModelPtr m = TextureModel({File("a.ppm")});
  // Rebuild with one material using texture 0 for colour and ORM.
  TestModelPtr withmat = testing::MakeModel([&](kvModel& s) {
    s.ntex = m->ntex;
    s.npaths = m->npaths;
    s.nmat = 1;
  });
  withmat->tex_pathadr[0] = m->tex_pathadr[0];
  withmat->tex_colorspace[0] = m->tex_colorspace[0];
  withmat->tex_nchannel[0] = 3;
  std::copy_n(m->paths, m->npaths, withmat->paths);
  withmat->mat_texid[kvTEXROLE_RGB] = 0;
  withmat->mat_texid[kvTEXROLE_ORM] = 0;
  withmat->mat_specular[0] = 1;
  withmat->mat_shininess[0] = 0.4f;
  withmat->mat_emission[0] = 2;
  withmat->mat_reflectance[0] = 0.25f;
  withmat->mat_metallic[0] = 0.5f;
  withmat->mat_roughness[0] = 0.75f;
  const float rgba[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::copy_n(rgba, 4, withmat->mat_rgba);
  ModelResources resources(withmat.get(), &context_);

  kvrfMaterial_ grey = kvrf_defaultMaterial();
  grey.color[0] = grey.color[1] = grey.color[2] = 0.5f;
  resources.ApplyMaterialValues(0, &grey);
  // The input is exactly 0.5 grey, which stands for no colour of its own, so all four components
  // come from the model's material, alpha included.
  EXPECT_THAT(grey.color, ElementsAre(0.1f, 0.2f, 0.3f, 0.4f));
  // The model's values are scaled by the default multipliers: 1 * 0.2 = 0.2 for specular, 0.4 *
  // 0.1 = 0.04 for shininess and 2 * 0.3 = 0.6 for emission. Reflectance, metallic and roughness
  // are passed on unscaled.
  EXPECT_FLOAT_EQ(grey.specular, 0.2f);
  EXPECT_FLOAT_EQ(grey.glossiness, 0.04f);
  EXPECT_FLOAT_EQ(grey.emissive, 0.6f);
  EXPECT_EQ(grey.reflectance, 0.25f);
  EXPECT_EQ(grey.metallic, 0.5f);
  EXPECT_EQ(grey.roughness, 0.75f);
  EXPECT_EQ(grey.color_texture, resources.GetTexture(0));
  EXPECT_EQ(grey.orm_texture, resources.GetTexture(0));
  EXPECT_EQ(grey.normal_texture, nullptr);

  kvrfMaterial_ own = kvrf_defaultMaterial();
  own.color[0] = own.color[1] = own.color[2] = 0.5f;
  // Red, green and blue match the grey above, so alpha alone decides here: the comparison covers
  // all four components.
  own.color[3] = 0.99f;
  resources.ApplyMaterialValues(0, &own);
  EXPECT_THAT(own.color, ElementsAre(0.5f, 0.5f, 0.5f, 0.99f)) << "only exact grey is replaced";

  // The model has one material, so -1 and 1 lie just outside on either side. Both fall back to
  // specular and shininess of 0.5, still scaled, giving 0.1 and 0.05, with metallic at -1 and no
  // textures.
  for (int bad : {-1, 1}) {
    kvrfMaterial_ none = kvrf_defaultMaterial();
    resources.ApplyMaterialValues(bad, &none);
    EXPECT_FLOAT_EQ(none.specular, 0.5f * 0.2f);
    EXPECT_FLOAT_EQ(none.glossiness, 0.5f * 0.1f);
    EXPECT_EQ(none.emissive, 0.0f);
    EXPECT_EQ(none.reflectance, 0.0f);
    EXPECT_EQ(none.metallic, -1.0f);
    EXPECT_EQ(none.color_texture, nullptr);
  }
}

TEST_F(ModelResourcesTest, FlexAndSkinMeshesReachTheEngine) {
  testing::Flex flex = testing::MakeFlex(testing::Square({0, 0}));
  MeshPtr flex_mesh = BuildFlexMeshData(&context_, flex.m.get(), flex.d.get(), 0);
  ASSERT_NE(flex_mesh, nullptr);
  EXPECT_NE(flex_mesh->vertex_buffer(), nullptr);
  EXPECT_TRUE(flex_mesh->config().interleaved);
  EXPECT_EQ(flex_mesh->config().index_type, INDEX_TYPE_U32);
  EXPECT_EQ(flex_mesh->config().max_vertices, 36);

  testing::Skin skin = testing::MakeSkin(1.0f, 1);
  MeshPtr skin_mesh = BuildSkinMeshData(&context_, skin.m.get(), skin.d.get(), 0);
  ASSERT_NE(skin_mesh, nullptr);
  EXPECT_NE(skin_mesh->index_buffer(), nullptr);
  // The first build from this skin succeeded, so the one changed vertex id is what makes the
  // second return null. It also accounts for the only message expected below.
  skin.m->skin_bonevertid[0] = 99;
  EXPECT_EQ(BuildSkinMeshData(&context_, skin.m.get(), skin.d.get(), 0), nullptr);
  context_.Flush();
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Invalid skin 0: influence vertex id outside the skin's vertices."));
}

}  // namespace
}  // namespace kinevo
