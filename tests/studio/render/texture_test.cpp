/*
 * Checks how textures are configured, filled and refused, on an engine that draws nothing. A
 * counter in the release callback shows who holds the caller's buffer after Upload: still 0 means
 * the engine borrowed it and gives it back once it has finished, 1 means it was copied or refused
 * and returned at once. Errors are captured in narrow scopes, so each expected list belongs to one
 * texture or one upload where that matters.
 */
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <filament/Texture.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <image/KtxBundle.h>

#include "studio/render/texture.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/noop_engine.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Takes the sampler before the colour space, the reverse of the struct's field order, because more
// of the tests vary the sampler.
kvrfTextureConfig_ Config(int32_t w, int32_t h, kvrPixelFormat_ format,
                          kvtTexture sampler = kvTEXTURE_2D,
                          kvtColorSpace space = kvCOLORSPACE_AUTO) {
  return {w, h, format, space, sampler};
}

// The bytes are not copied here, so they and the counter must live until the release callback has
// run.
kvrfTextureData_ Data(const void* bytes, uint64_t size, ReleaseCounter* counter) {
  return {bytes, size, &ReleaseCounter::Release, counter};
}

// A 2 x 2 RGBA8 KTX1 file, with an "sh" entry when `sh` is given.
std::vector<uint8_t> MakeKtx(const char* sh) {
  // One mip level, one array layer, not a cube map.
  image::KtxBundle bundle(1, 1, false);
  auto& info = bundle.info();
  info.endianness = 0x04030201;
  info.glType = image::KtxBundle::UNSIGNED_BYTE;
  info.glTypeSize = 1;
  info.glFormat = image::KtxBundle::RGBA;
  info.glInternalFormat = image::KtxBundle::RGBA8;
  info.glBaseInternalFormat = image::KtxBundle::RGBA;
  info.pixelWidth = 2;
  info.pixelHeight = 2;
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255};
  bundle.setBlob({0, 0, 0}, texels, sizeof(texels));
  if (sh) bundle.setMetadata("sh", sh);
  // The length includes the metadata, so it can be asked only after the "sh" entry is set.
  std::vector<uint8_t> bytes(bundle.getSerializedLength());
  bundle.serialize(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

TEST(Texture, FirstTextureOfAProcessHasIdOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process with a fresh counter
  EXPECT_EXIT(
      {
        NoopEngine engine;
        kvrfTexture_ first(engine.get(), Config(1, 1, PIXEL_FORMAT_RGB8), 0);
        std::exit(first.id == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Texture, IdsAreNeverReusedAcrossEngines) {
  NoopEngine a, b;
  auto* first = new kvrfTexture_(a.get(), Config(1, 1, PIXEL_FORMAT_RGB8), 0);
  const uint64_t first_id = first->id;
  // Destroyed before the next one is made, which is when an id could be handed out again. The two
  // engines then take turns to show that they share one counter, and a KTX texture uses up an id
  // even before it has any data.
  kvrf_destroyTexture(first);
  kvrfTexture_ second(b.get(), Config(1, 1, PIXEL_FORMAT_RGB8), 0);
  kvrfTexture_ third(a.get(), Config(1, 1, PIXEL_FORMAT_KTX), 0);
  EXPECT_EQ(second.id, first_id + 1);
  EXPECT_EQ(third.id, first_id + 2);
  EXPECT_NE(first_id, 0u);
}

// The messages are compared as a full list, in the order in which they are reported.
struct Refusal {
  const char* name;
  kvrfTextureConfig_ config;
  std::vector<std::string> messages;
};

TEST(Texture, RefusedConfigurationsAreReportedAndLeaveNoEngineTexture) {
  // The 64 x 300 strip fails because six faces would need 384 rows, and 300 / 6 = 50 is not 64.
  // The last case has the right shape, 6 x 16385 = 98310, so only the size limit can refuse it.
  const Refusal cases[] = {
      {"sRGB R8",
       Config(4, 4, PIXEL_FORMAT_R8, kvTEXTURE_2D, kvCOLORSPACE_SRGB),
       {"Unsupported format: 1"}},
      {"unknown format", Config(4, 4, PIXEL_FORMAT_UNKNOWN), {"Unsupported format: 0"}},
      {"RGBA cube",
       Config(4, 4, PIXEL_FORMAT_RGBA8, kvTEXTURE_CUBE),
       {"Only support RGB cubemaps."}},
      {"64 x 300 cube",
       Config(64, 300, PIXEL_FORMAT_RGB8, kvTEXTURE_SKYBOX),
       {"Cube maps must contain 6 square images.", "Cube map faces must be square."}},
      {"empty size", Config(0, 4, PIXEL_FORMAT_RGB8), {"Invalid texture size: 0 x 4"}},
      // The driver would make these, and sample them as black (no driver is asked here: the
      // limit is the renderer's own 16384).
      {"past the size limit",
       Config(16385, 1, PIXEL_FORMAT_RGBA8),
       {"Texture of 16385 x 1 pixels is too large: at most 16384 pixels a side."}},
      {"cube faces past the size limit",
       Config(16385, 98310, PIXEL_FORMAT_RGB8, kvTEXTURE_SKYBOX),
       {"Cube map of 16385 x 98310 pixels is too large: its faces may be at most 16384 pixels a "
        "side."}},
  };
  NoopEngine engine;
  for (const Refusal& c : cases) {
    // A fresh capture for each case keeps its messages apart from those of the others.
    ErrorCapture errors;
    kvrfTexture_ texture(engine.get(), c.config, 0);
    EXPECT_EQ(errors.messages(), c.messages) << c.name;
    EXPECT_EQ(texture.engine_texture(), nullptr) << c.name;
    // Uploads to such a texture write nothing and hand the buffer straight back.
    std::vector<uint8_t> bytes(64 * 300 * 4);
    ReleaseCounter counter;
    texture.Upload(Data(bytes.data(), bytes.size(), &counter));
    EXPECT_EQ(counter.calls, 1) << c.name;
  }
}

TEST(Texture, PlainUploadsCheckTheirSizeAndNeverReadPastAShortBuffer) {
  NoopEngine engine;
  kvrfTexture_ texture(engine.get(), Config(2, 2, PIXEL_FORMAT_RGBA8), 0);
  std::vector<uint8_t> pixels(16, 200);
  {
    ErrorCapture errors;
    ReleaseCounter counter;
    texture.Upload(Data(pixels.data(), 16, &counter));
    EXPECT_EQ(counter.calls, 0) << "handed to the engine without a copy";
    // The buffer comes back only after the engine has worked through its commands, so the count is
    // checked again after this.
    engine.Finish();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_THAT(errors.messages(), IsEmpty());
  }
  {
    ErrorCapture errors;
    ReleaseCounter counter;
    // One byte less than the 2 x 2 x 4 = 16 that the texture needs.
    texture.Upload(Data(pixels.data(), 15, &counter));
    EXPECT_THAT(errors.messages(), ElementsAre("Texture size does not match data size."));
    EXPECT_EQ(counter.calls, 1) << "a short buffer is refused and returned at once";
  }
}

TEST(Texture, NullDataRunsTheCallbackBeforeUploadReturns) {
  NoopEngine engine;
  kvrfTexture_ texture(engine.get(), Config(2, 2, PIXEL_FORMAT_RGB8), 0);
  ReleaseCounter counter;
  // 12 is the correct size for 2 x 2 RGB, so the null pointer is the only thing unusual here.
  texture.Upload(Data(nullptr, 12, &counter));
  EXPECT_EQ(counter.calls, 1);
}

TEST(Texture, CubeMapsFromAStripOrOneSquareImage) {
  NoopEngine engine;
  ErrorCapture errors;
  kvrfTexture_ strip(engine.get(), Config(64, 384, PIXEL_FORMAT_RGB8, kvTEXTURE_SKYBOX), 0);
  ASSERT_NE(strip.engine_texture(), nullptr);
  EXPECT_EQ(strip.engine_texture()->getHeight(0), 64u);
  // 64 x 384 x 3 bytes, the six faces of the strip. The vector must stay alive until Finish, since
  // the engine reads from it directly.
  std::vector<uint8_t> faces(73728, 7);
  ReleaseCounter strip_counter;
  strip.Upload(Data(faces.data(), faces.size(), &strip_counter));
  EXPECT_EQ(strip_counter.calls, 0) << "the strip goes to the engine without a copy";

  kvrfTexture_ square(engine.get(), Config(64, 64, PIXEL_FORMAT_RGB8, kvTEXTURE_CUBE), 0);
  ReleaseCounter square_counter;
  // 64 x 64 x 3 bytes, a single face.
  square.Upload(Data(faces.data(), 12288, &square_counter));
  EXPECT_EQ(square_counter.calls, 1) << "the square image is copied, so it is returned at once";

  ReleaseCounter short_counter;
  square.Upload(Data(faces.data(), 12287, &short_counter));
  EXPECT_EQ(short_counter.calls, 1);
  engine.Finish();
  EXPECT_EQ(strip_counter.calls, 1);
  EXPECT_THAT(errors.messages(), ElementsAre("Texture size does not match data size."));
}

TEST(Texture, MipChainsOnlyForOrdinaryMipmappableTextures) {
  NoopEngine engine;
  kvrfTexture_ rgba(engine.get(), Config(8, 4, PIXEL_FORMAT_RGBA8), 0);
  kvrfTexture_ srgb_rgb(engine.get(),
                        Config(8, 4, PIXEL_FORMAT_RGB8, kvTEXTURE_2D, kvCOLORSPACE_SRGB), 0);
  kvrfTexture_ attachment(engine.get(), Config(8, 4, PIXEL_FORMAT_RGBA8),
                          kvrTextureUsageColorAttachment);
  kvrfTexture_ depth(engine.get(), Config(8, 4, PIXEL_FORMAT_DEPTH32F),
                     kvrTextureUsageDepthAttachment);
  // 8 x 4 halves down to 1 x 1 in four levels: 8, 4, 2, 1. The sRGB texture without alpha and the
  // two attachments keep only their base level.
  EXPECT_EQ(rgba.engine_texture()->getLevels(), 4u);
  EXPECT_EQ(srgb_rgb.engine_texture()->getLevels(), 1u);
  EXPECT_EQ(attachment.engine_texture()->getLevels(), 1u);
  EXPECT_EQ(depth.engine_texture()->getLevels(), 1u);
}

TEST(Texture, KtxUploadTakesItsSizeAndSphericalHarmonics) {
  NoopEngine engine;
  ErrorCapture errors;
  std::string sh;
  // Nine coefficients with three channels each, a line per coefficient. Value 1 therefore lands in
  // [0][0] and 27 in [8][2].
  for (int i = 1; i <= 27; ++i) sh += std::to_string(i) + (i % 3 ? " " : "\n");
  const std::vector<uint8_t> with_sh = MakeKtx(sh.c_str());
  // A size of 0 x 0 is accepted for KTX because the file brings its own, which the first upload
  // writes into config.
  kvrfTexture_ texture(engine.get(), Config(0, 0, PIXEL_FORMAT_KTX), 0);
  EXPECT_EQ(texture.engine_texture(), nullptr) << "made by the first upload";
  ReleaseCounter counter;
  texture.Upload(Data(with_sh.data(), with_sh.size(), &counter));
  EXPECT_EQ(counter.calls, 1) << "the reader copies what it needs";
  ASSERT_NE(texture.engine_texture(), nullptr);
  EXPECT_EQ(texture.config.width, 2);
  EXPECT_EQ(texture.config.height, 2);
  EXPECT_TRUE(texture.has_spherical_harmonics);
  EXPECT_FLOAT_EQ(texture.spherical_harmonics[0][0], 1.0f);
  EXPECT_FLOAT_EQ(texture.spherical_harmonics[8][2], 27.0f);

  const std::vector<uint8_t> without_sh = MakeKtx(nullptr);
  kvrfTexture_ plain(engine.get(), Config(0, 0, PIXEL_FORMAT_KTX), 0);
  plain.Upload(Data(without_sh.data(), without_sh.size(), &counter));
  // A file without the "sh" entry still counts as having harmonics, all of them zero.
  EXPECT_TRUE(plain.has_spherical_harmonics);
  EXPECT_FLOAT_EQ(plain.spherical_harmonics[4][1], 0.0f);
  engine.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST(Texture, TruncatedOrForgedKtxIsRefusedBeforeTheReaderSeesIt) {
  NoopEngine engine;
  std::vector<uint8_t> bytes = MakeKtx(nullptr);
  std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 8);
  std::vector<uint8_t> huge = bytes;
  // The pixel width starts at byte 36 of a KTX1 header, low byte first here, so these two bytes
  // turn 2 into 0x0FFF = 4095.
  huge[36] = 0xFF;  // pixel width far larger than the data
  huge[37] = 0x0F;
  // Longer than the 64-byte header, so it is the missing identifier and not the length that gives
  // it away.
  std::vector<uint8_t> not_ktx(80, 1);
  for (const auto* input : {&truncated, &huge, &not_ktx}) {
    ErrorCapture errors;
    kvrfTexture_ texture(engine.get(), Config(0, 0, PIXEL_FORMAT_KTX), 0);
    ReleaseCounter counter;
    texture.Upload(Data(input->data(), input->size(), &counter));
    EXPECT_EQ(texture.engine_texture(), nullptr);
    EXPECT_EQ(counter.calls, 1);
    ASSERT_EQ(errors.messages().size(), 1u);
    EXPECT_THAT(errors.messages()[0], ::testing::StartsWith("Invalid KTX1 data: "));
  }
}

TEST(Texture, TheBuiltEnvironmentLightUploadsAsACubeWithHarmonics) {
  std::ifstream in(std::string(KV_TEST_MATERIALS_DIR) + "/ibl.ktx", std::ios::binary);
  ASSERT_TRUE(in) << "ibl.ktx is made by the build";
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  NoopEngine engine;
  ErrorCapture errors;
  kvrfTexture_ texture(engine.get(), Config(0, 0, PIXEL_FORMAT_KTX, kvTEXTURE_CUBE), 0);
  ReleaseCounter counter;
  texture.Upload(Data(bytes.data(), bytes.size(), &counter));
  EXPECT_THAT(errors.messages(), IsEmpty());
  ASSERT_NE(texture.engine_texture(), nullptr);
  // The target comes from the configured sampler, the size from the file. Equal width and height
  // mean that config describes one face and not a strip.
  EXPECT_EQ(texture.engine_texture()->getTarget(), filament::Texture::Sampler::SAMPLER_CUBEMAP);
  EXPECT_EQ(texture.config.width, texture.config.height);
  EXPECT_TRUE(texture.has_spherical_harmonics);
  EXPECT_GT(texture.spherical_harmonics[0][0], 0.0f);
  engine.Finish();
}

TEST(SphericalHarmonics, ParsingStopsAtTheFirstBadValue) {
  float sh[9][3];
  // Filled with 5 so that an untouched coefficient can be told from one that was set to 0.
  for (auto& c : sh) c[0] = c[1] = c[2] = 5.0f;
  const char text[] = "1 2 3 oops 9";
  // The length leaves out the terminating zero. The fourth value cannot be read, so [1][0] becomes
  // 0 and the 9 after it is not reached.
  kinevo::ParseSphericalHarmonics(text, sizeof(text) - 1, sh);
  EXPECT_FLOAT_EQ(sh[0][2], 3.0f);
  EXPECT_FLOAT_EQ(sh[1][0], 0.0f);
  EXPECT_FLOAT_EQ(sh[1][1], 5.0f) << "coefficients after the bad value keep theirs";
}

}  // namespace
