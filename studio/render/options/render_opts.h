// Render options a caller may choose for a scene, one plain struct per effect, and the functions
// that fill them with their defaults. They carry data between the renderer and its Python callers;
// no renderer operation reads them. Field names are the Python attribute names, field order and
// widths are part of the interface.
#pragma once

#include <kinevo/kv_types.h>

#include "studio/render/render_enums.h"

struct kvrfAmbientOcclusionOpts_ {
  kvrAmbientOcclusionType_ type;
  bool ssct_enable;  // screen-space cone tracing (contact shadows)
  float strength;
  float power;
  kvrQuality_ quality;
  kvrQuality_ low_pass_filter;
  kvrQuality_ upsampling;
  float radius;  // world units
  bool bent_normals;
};

struct kvrfAntialiasingOpts_ {
  bool fxaa_enable;
  bool tsaa_enable;
  int32_t msaa_samples;  // 0 or 1: no multisampling
};

struct kvrfBloomOpts_ {
  bool enable;
  kvrQuality_ quality;
  float strength;
  int32_t levels;
  bool lens_flare;
  bool starburst;
};

struct kvrfColorGradingOpts_ {
  kvrToneMapper_ tone_mapper;
  kvtColorSpace output_color_space;  // linear or sRGB
  float exposure;                    // stops
  float night_adaptation;
  float contrast;
  float vibrance;
  float saturation;
  float temperature;
  float tint;
  float out_red[3];  // channel mixer
  float out_green[3];
  float out_blue[3];
  float shadows[4];  // RGB and weight
  float midtones[4];
  float highlights[4];
  float tonal_ranges[4];  // shadows start/end, highlights start/end
  float slope[3];
  float offset[3];
  float power[3];
  float shadow_gamma[3];
  float mid_point[3];
  float highlight_scale[3];
};

struct kvrfDepthOfFieldOpts_ {
  bool enable;
  float blur_strength;
  float focus_distance;  // world units
  float aspect_ratio;
  float max_aperture_diameter;  // world units
};

struct kvrfDitheringOpts_ {
  kvrDitheringType_ type;
};

struct kvrfFogOpts_ {
  bool enable;
  float color[3];  // linear RGB
  float density;
  float max_opacity;
  float distance;  // where the fog starts, from the camera
  float cutoff;    // no fog beyond this distance
  float height;
  float height_falloff;
};

struct kvrfHazeOpts_ {
  bool enable;
  float color[4];  // linear RGBA
  float ratio;     // 0 to 1
  int32_t slices;
};

struct kvrfHeadlightOpts_ {
  bool enable;
  float intensity;
};

struct kvrfMaterialOpts_ {
  kvtColorSpace rgb_color_type;  // how material colours are read
  bool enable_textures;
};

struct kvrfReflectionOpts_ {
  bool enable;
};

struct kvrfShadowOpts_ {
  kvrShadowType_ type;
};

struct kvrfSkyboxOpts_ {
  bool enable;
};

struct kvrfVignetteOpts_ {
  bool enable;
  float color[4];  // linear RGBA
  float mid_point;
  float roundness;
  float feather;
};

struct kvrfRenderOpts_ {
  kvrfAmbientOcclusionOpts_ ambient_occlusion;
  kvrfAntialiasingOpts_ antialiasing;
  kvrfBloomOpts_ bloom;
  kvrfColorGradingOpts_ color_grading;
  kvrfDepthOfFieldOpts_ depth_of_field;
  kvrfDitheringOpts_ dithering;
  kvrfFogOpts_ fog;
  kvrfHazeOpts_ haze;
  kvrfHeadlightOpts_ headlight;
  kvrfMaterialOpts_ material;
  kvrfReflectionOpts_ reflection;
  kvrfShadowOpts_ shadow;
  kvrfSkyboxOpts_ skybox;
  kvrfVignetteOpts_ vignette;
  bool post_processing;
};

static_assert(sizeof(kvtColorSpace) == 4, "colour spaces are stored as 32-bit values");
static_assert(sizeof(kvrfColorGradingOpts_) == 4 * (2 + 7 + 3 * 3 + 4 * 4 + 6 * 3),
              "colour-grading options are 32-bit values without padding");

// Writes every field of every group with its default; reads nothing.
void kvrf_defaultRenderOpts(kvrfRenderOpts_* opts);
// Writes every field with the colour-grading defaults (the same values as the render options'
// color_grading group).
void kvrf_defaultColorGradingOpts(kvrfColorGradingOpts_* opts);
