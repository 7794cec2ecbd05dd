/*
 * Fills caller-owned option structs with constant defaults. The render-options function clears the
 * whole struct and then assigns group by group, handing the colour-grading group to the function
 * that also serves callers wanting that group alone. Neither function reads its argument, so
 * uninitialised memory is acceptable input, but the pointer must not be null.
 */
#include "studio/render/options/render_opts.h"

#include <cstring>
#include <limits>

namespace {

// Both arrays share N, so a list of the wrong length fails to compile. Because dst is a reference
// to an array, sizeof gives its full size: 12 bytes for a colour of three floats.
template <size_t N>
void Set(float (&dst)[N], const float (&src)[N]) {
  std::memcpy(dst, src, sizeof(dst));
}

}  // namespace

// InitialSceneColorGrading passes an uninitialised struct and copies from it, so a field added to
// the struct must be assigned here too.
void kvrf_defaultColorGradingOpts(kvrfColorGradingOpts_* opts) {
  kvrfColorGradingOpts_& cg = *opts;
  cg.tone_mapper = TONE_MAPPER_PBR_NEUTRAL;
  cg.output_color_space = kvCOLORSPACE_SRGB;
  cg.exposure = 0.0f;
  cg.night_adaptation = 0.0f;
  cg.contrast = 1.0f;
  cg.vibrance = 1.0f;
  cg.saturation = 1.0f;
  cg.temperature = 0.0f;
  cg.tint = 0.0f;
  Set(cg.out_red, {1.0f, 0.0f, 0.0f});
  Set(cg.out_green, {0.0f, 1.0f, 0.0f});
  Set(cg.out_blue, {0.0f, 0.0f, 1.0f});
  // The fourth number is the weight, 0 here. InitialSceneColorGrading raises it to 1 after
  // copying, so a change to these weights does not reach new scenes.
  Set(cg.shadows, {1.0f, 1.0f, 1.0f, 0.0f});
  Set(cg.midtones, {1.0f, 1.0f, 1.0f, 0.0f});
  Set(cg.highlights, {1.0f, 1.0f, 1.0f, 0.0f});
  Set(cg.tonal_ranges, {0.0f, 0.333f, 0.55f, 1.0f});
  Set(cg.slope, {1.0f, 1.0f, 1.0f});
  Set(cg.offset, {0.0f, 0.0f, 0.0f});
  Set(cg.power, {1.0f, 1.0f, 1.0f});
  Set(cg.shadow_gamma, {1.0f, 1.0f, 1.0f});
  Set(cg.mid_point, {1.0f, 1.0f, 1.0f});
  Set(cg.highlight_scale, {1.0f, 1.0f, 1.0f});
}

// Padding exists, for example, between the two antialiasing flags and the 32-bit sample count.
void kvrf_defaultRenderOpts(kvrfRenderOpts_* opts) {
  // Zero first so that padding compares equal too; every field is then written below.
  std::memset(opts, 0, sizeof(*opts));
  kvrfRenderOpts_& o = *opts;

  o.ambient_occlusion.type = AMBIENT_OCCLUSION_TYPE_SCALABLE;
  o.ambient_occlusion.ssct_enable = false;
  o.ambient_occlusion.strength = 1.0f;
  o.ambient_occlusion.power = 1.0f;
  o.ambient_occlusion.quality = QUALITY_LOW;
  o.ambient_occlusion.low_pass_filter = QUALITY_MEDIUM;
  o.ambient_occlusion.upsampling = QUALITY_LOW;
  o.ambient_occlusion.radius = 0.3f;
  o.ambient_occlusion.bent_normals = false;

  o.antialiasing.fxaa_enable = true;
  o.antialiasing.tsaa_enable = false;
  o.antialiasing.msaa_samples = 0;

  o.bloom.enable = false;
  o.bloom.quality = QUALITY_LOW;
  o.bloom.strength = 0.1f;
  o.bloom.levels = 6;
  o.bloom.lens_flare = false;
  o.bloom.starburst = false;

  kvrf_defaultColorGradingOpts(&o.color_grading);

  o.depth_of_field.enable = false;
  o.depth_of_field.blur_strength = 1.0f;
  o.depth_of_field.focus_distance = 1.0f;
  o.depth_of_field.aspect_ratio = 1.0f;
  o.depth_of_field.max_aperture_diameter = 0.01f;

  o.dithering.type = DITHERING_TYPE_TEMPORAL;

  o.fog.enable = false;
  Set(o.fog.color, {1.0f, 1.0f, 1.0f});
  o.fog.density = 0.1f;
  o.fog.max_opacity = 1.0f;
  o.fog.distance = 0.0f;
  // An infinite cutoff means that no distance ends the fog.
  o.fog.cutoff = std::numeric_limits<float>::infinity();
  o.fog.height = 0.0f;
  o.fog.height_falloff = 1.0f;

  o.haze.enable = true;
  Set(o.haze.color, {1.0f, 1.0f, 1.0f, 1.0f});
  o.haze.ratio = 0.3f;
  o.haze.slices = 28;

  o.headlight.enable = false;
  o.headlight.intensity = 0.0f;

  o.material.rgb_color_type = kvCOLORSPACE_SRGB;
  o.material.enable_textures = true;

  o.reflection.enable = true;
  o.shadow.type = SHADOW_TYPE_HARD;
  o.skybox.enable = true;

  o.vignette.enable = false;
  Set(o.vignette.color, {0.0f, 0.0f, 0.0f, 1.0f});
  o.vignette.mid_point = 0.5f;
  o.vignette.roundness = 0.5f;
  o.vignette.feather = 0.5f;

  o.post_processing = true;
}
