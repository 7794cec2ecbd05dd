// The default environment light made at build time: a KTX1 cube map whose "sh" metadata holds
// the 9 irradiance coefficients (27 numbers) the renderer's image light reads.
#include <gtest/gtest.h>

#include <image/KtxBundle.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(EnvironmentLight, IsACubeMapWithSphericalHarmonics) {
  std::ifstream in(std::string(KV_MATERIALS_DIR) + "/ibl.ktx", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 64u);
  image::KtxBundle ktx(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_TRUE(ktx.isCubemap());
  EXPECT_EQ(ktx.getInfo().pixelWidth, ktx.getInfo().pixelHeight);
  EXPECT_GE(ktx.getNumMipLevels(), 1u);

  const char* sh = ktx.getMetadata("sh");
  ASSERT_NE(sh, nullptr);
  std::istringstream numbers(sh);
  std::vector<float> values;
  for (float v; numbers >> v;) values.push_back(v);
  ASSERT_EQ(values.size(), 27u);
  // The sky is brighter than black and bluer than red in its constant band.
  EXPECT_GT(values[0], 0.0f);
  EXPECT_GT(values[2], values[0]);
}

}  // namespace
