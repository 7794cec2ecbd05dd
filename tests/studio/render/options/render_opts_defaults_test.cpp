// Defaults of every render option group.
#include <cmath>
#include <cstring>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/options/render_opts.h"

namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;

// Filled from garbage, so a field the defaults forget shows up.
kvrfRenderOpts_ DefaultsOverGarbage() {
  kvrfRenderOpts_ o;
  // A zero fill would hide a missed field whose default is 0 or false. With 0xA5 in each byte, a
  // missed float reads as about -2.9e-16 and a missed int as a large negative number, so neither
  // can pass for a default.
  std::memset(&o, 0xA5, sizeof(o));
  kvrf_defaultRenderOpts(&o);
  return o;
}

TEST(RenderOptsDefaults, EveryGroupHoldsItsDefaults) {
  const kvrfRenderOpts_ o = DefaultsOverGarbage();

  const kvrfAmbientOcclusionOpts_& ao = o.ambient_occlusion;
  EXPECT_EQ(ao.type, AMBIENT_OCCLUSION_TYPE_SCALABLE);
  EXPECT_FALSE(ao.ssct_enable);
  EXPECT_EQ(ao.strength, 1.0f);
  EXPECT_EQ(ao.power, 1.0f);
  EXPECT_EQ(ao.quality, QUALITY_LOW);
  EXPECT_EQ(ao.low_pass_filter, QUALITY_MEDIUM);
  EXPECT_EQ(ao.upsampling, QUALITY_LOW);
  // EXPECT_EQ on floats is exact. It holds because the default and the literal 0.3f round to the
  // same float; a default computed in steps could miss by one bit and fail.
  EXPECT_EQ(ao.radius, 0.3f);
  EXPECT_FALSE(ao.bent_normals);

  EXPECT_TRUE(o.antialiasing.fxaa_enable);
  EXPECT_FALSE(o.antialiasing.tsaa_enable);
  // Zero samples here, while the scene configuration turns a request of 0 into a count of 1 with
  // multisampling off.
  EXPECT_EQ(o.antialiasing.msaa_samples, 0);

  EXPECT_FALSE(o.bloom.enable);
  EXPECT_EQ(o.bloom.quality, QUALITY_LOW);
  EXPECT_EQ(o.bloom.strength, 0.1f);
  EXPECT_EQ(o.bloom.levels, 6);
  EXPECT_FALSE(o.bloom.lens_flare);
  EXPECT_FALSE(o.bloom.starburst);

  EXPECT_FALSE(o.depth_of_field.enable);
  EXPECT_EQ(o.depth_of_field.blur_strength, 1.0f);
  EXPECT_EQ(o.depth_of_field.focus_distance, 1.0f);
  EXPECT_EQ(o.depth_of_field.aspect_ratio, 1.0f);
  EXPECT_EQ(o.depth_of_field.max_aperture_diameter, 0.01f);

  EXPECT_EQ(o.dithering.type, DITHERING_TYPE_TEMPORAL);

  EXPECT_FALSE(o.fog.enable);
  EXPECT_THAT(o.fog.color, ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(o.fog.density, 0.1f);
  EXPECT_EQ(o.fog.max_opacity, 1.0f);
  EXPECT_EQ(o.fog.distance, 0.0f);
  // Infinity compares equal to itself, so plain equality works for "no cutoff"; a NaN default
  // would fail this check.
  EXPECT_EQ(o.fog.cutoff, std::numeric_limits<float>::infinity());
  EXPECT_EQ(o.fog.height, 0.0f);
  EXPECT_EQ(o.fog.height_falloff, 1.0f);

  EXPECT_TRUE(o.haze.enable);
  EXPECT_THAT(o.haze.color, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(o.haze.ratio, 0.3f);
  EXPECT_EQ(o.haze.slices, 28);

  EXPECT_FALSE(o.headlight.enable);
  EXPECT_EQ(o.headlight.intensity, 0.0f);

  EXPECT_EQ(o.material.rgb_color_type, kvCOLORSPACE_SRGB);
  EXPECT_TRUE(o.material.enable_textures);

  EXPECT_TRUE(o.reflection.enable);
  EXPECT_EQ(o.shadow.type, SHADOW_TYPE_HARD);
  EXPECT_TRUE(o.skybox.enable);

  EXPECT_FALSE(o.vignette.enable);
  EXPECT_THAT(o.vignette.color, ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(o.vignette.mid_point, 0.5f);
  EXPECT_EQ(o.vignette.roundness, 0.5f);
  EXPECT_EQ(o.vignette.feather, 0.5f);

  EXPECT_TRUE(o.post_processing);
}

TEST(RenderOptsDefaults, ColorGradingIsNeutral) {
  kvrfColorGradingOpts_ cg;
  std::memset(&cg, 0xA5, sizeof(cg));
  kvrf_defaultColorGradingOpts(&cg);

  EXPECT_EQ(cg.tone_mapper, TONE_MAPPER_PBR_NEUTRAL);
  EXPECT_EQ(cg.output_color_space, kvCOLORSPACE_SRGB);
  EXPECT_EQ(cg.exposure, 0.0f);
  EXPECT_EQ(cg.night_adaptation, 0.0f);
  EXPECT_EQ(cg.contrast, 1.0f);
  EXPECT_EQ(cg.vibrance, 1.0f);
  EXPECT_EQ(cg.saturation, 1.0f);
  EXPECT_EQ(cg.temperature, 0.0f);
  EXPECT_EQ(cg.tint, 0.0f);
  // The three rows together form the identity matrix, so each output channel takes only its own
  // input: red is 1 * r + 0 * g + 0 * b.
  EXPECT_THAT(cg.out_red, ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(cg.out_green, ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(cg.out_blue, ElementsAre(0.0f, 0.0f, 1.0f));
  // The fourth component is 0 in these defaults, while a new scene starts with 1 there; the scene
  // configuration tests rely on that difference.
  EXPECT_THAT(cg.shadows, ElementsAre(1.0f, 1.0f, 1.0f, 0.0f));
  EXPECT_THAT(cg.midtones, ElementsAre(1.0f, 1.0f, 1.0f, 0.0f));
  EXPECT_THAT(cg.highlights, ElementsAre(1.0f, 1.0f, 1.0f, 0.0f));
  EXPECT_THAT(cg.tonal_ranges, ElementsAre(0.0f, FloatEq(0.333f), FloatEq(0.55f), 1.0f));
  // In the usual slope, offset and power formula these values change nothing: (0.5 * 1 + 0) ^ 1 is
  // still 0.5.
  EXPECT_THAT(cg.slope, ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_THAT(cg.offset, ElementsAre(0.0f, 0.0f, 0.0f));
  EXPECT_THAT(cg.power, ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_THAT(cg.shadow_gamma, ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_THAT(cg.mid_point, ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_THAT(cg.highlight_scale, ElementsAre(1.0f, 1.0f, 1.0f));

  // The render options carry the same group, byte for byte.
  const kvrfRenderOpts_ o = DefaultsOverGarbage();
  // Both sides began as 0xA5, so a byte that neither function writes would match here too. The
  // test below is the one that catches such bytes.
  EXPECT_EQ(std::memcmp(&o.color_grading, &cg, sizeof(cg)), 0);
}

TEST(RenderOptsDefaults, EveryByteIsWritten) {
  // Whatever the struct held before, the defaults come out identical (padding included).
  kvrfRenderOpts_ from_zero;
  std::memset(&from_zero, 0, sizeof(from_zero));
  kvrf_defaultRenderOpts(&from_zero);
  const kvrfRenderOpts_ from_garbage = DefaultsOverGarbage();
  // A byte the defaults skipped would be 0x00 on one side and 0xA5 on the other. Two different
  // fills are needed, since one fill alone would agree with itself.
  EXPECT_EQ(std::memcmp(&from_zero, &from_garbage, sizeof(from_zero)), 0);
}

}  // namespace
