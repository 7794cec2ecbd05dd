// What a model's settings make of a scene's view, computed without touching the rendering kit.
//
// SceneView::ConfigureFromModel is meant to call it like this, then apply each group to Filament:
//
//   const SceneModelConfig c = ComputeSceneModelConfig(model, color_grading_state_);
//   // 1. multisampling of the main view
//   main_view_->setSampleCount(c.msaa.sample_count);       // (enabled: c.msaa.enabled)
//   // 2-3. haze: the mesh of the built-in set for (stacks, slices, quads), then the material
//   haze_resolution_ = {c.haze.stacks, c.haze.slices, c.haze.quads};
//   BuiltinMeshSet* set = library_->GetBuiltinMeshes(c.haze.stacks, c.haze.slices, c.haze.quads);
//   haze_->SetMesh(<haze mesh of set>, 0, 0);
//   kvrfMaterial_ m = haze_->material();
//   std::copy(c.haze.color, c.haze.color + 4, m.color);
//   m.haze_ratio = c.haze.ratio;
//   haze_->SetMaterial(m);
//   // 4. colour grading: build a new kit object from c.color_grading (tone mapper through
//   //    MakeToneMapper(c.color_grading.tone_mapper)), give it to the main view, destroy the
//   //    old one, and keep c.color_grading as the stored state for the next call.
//   color_grading_state_ = c.color_grading;
//   // 5-9. read the main view's options, apply, write them back; optional fields only when set:
//   auto ao = main_view_->getAmbientOcclusionOptions();
//   ao.enabled = c.ambient_occlusion.enabled;
//   if (c.ambient_occlusion.ssct_enabled) ao.ssct.enabled = *c.ambient_occlusion.ssct_enabled;
//   ao.quality = QualityLevel(c.ambient_occlusion.quality);  ... likewise fog, bloom, vignette
//   main_view_->setShadowType(...c.shadow_type...);
//   // 10. the cache's base-colour type
//   cache_->set_base_color_type(c.base_color_type);
//
// Quality levels are numbered as the kit numbers them (0 low, 1 medium, 2 high, 3 ultra).
// Warnings for texts that are not accepted ("Unknown tone mapper type: %s", ...) and the error for
// vector settings of the wrong size ("Invalid numeric size.") are reported during the computation,
// in the order of the steps above.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <kinevo/kinevo.h>

namespace kinevo {

// Tone mappers as the scene stores them and the tone-mapper factory numbers them.
enum SceneToneMapper : int32_t {
  SCENE_TONE_MAPPER_PBR_NEUTRAL = 0,
  SCENE_TONE_MAPPER_ACES = 1,
  SCENE_TONE_MAPPER_ACES_LEGACY = 2,
  SCENE_TONE_MAPPER_FILMIC = 3,
  SCENE_TONE_MAPPER_LINEAR = 4,
};

// Shadow filtering of the main view. PCF and VSM have the kit's own numbers.
enum class SceneShadowType : uint8_t { PCF = 0, VSM = 1, PCSS = 2 };

// The colour-grading values a scene keeps between configurations, in the order the kit's
// colour grading is built from them.
struct SceneColorGrading {
  int32_t tone_mapper;  // SceneToneMapper
  int32_t output_srgb;  // 1 sRGB transfer function, 0 linear (both Rec. 709 primaries, D65)
  // The kit's lookup-table settings, passed through unchanged.
  uint8_t lut_quality;
  uint8_t lut_dimension;
  bool luminance_scaling;
  bool gamut_mapping;
  float exposure;
  float night_adaptation;
  float contrast;
  float vibrance;
  float saturation;
  float temperature;
  float tint;
  float out_red[3];
  float out_green[3];
  float out_blue[3];
  float shadows[4];
  float midtones[4];
  float highlights[4];
  float tonal_ranges[4];
  float slope[3];
  float offset[3];
  float power[3];
  float shadow_gamma[3];
  float mid_point[3];
  float highlight_scale[3];
};

// The state of a new scene: PBR neutral, sRGB, lookup table quality 0 and dimension 32, and the
// colour-grading defaults except that shadows, mid-tones and highlights carry weight 1.
SceneColorGrading InitialSceneColorGrading();

struct SceneModelConfig {
  struct Msaa {
    bool enabled;          // "Offsamples" is 2 or more
    uint8_t sample_count;  // "Offsamples" clamped to 1..255
  } msaa;

  struct Haze {
    int32_t stacks;  // "Stacks"
    int32_t slices;  // the larger of "Slices" and 3
    int32_t quads;   // "Quads"
    float color[4];  // the colour "Haze"
    float ratio;     // the map "Haze" clamped to 0..1
  } haze;

  // The new state to build the colour grading from and to keep.
  SceneColorGrading color_grading;

  struct AmbientOcclusion {
    bool enabled;                      // true when absent
    bool bent_normals;                 // false when absent
    std::optional<bool> ssct_enabled;  // unchanged when absent
    uint8_t quality;                   // ultra when absent
    uint8_t low_pass_filter;           // ultra when absent
    uint8_t upsampling;                // ultra when absent
  } ambient_occlusion;

  SceneShadowType shadow_type;

  // Each value replaces the main view's only when the model sets it.
  struct Fog {
    std::optional<bool> enabled;
    std::optional<std::array<float, 3>> color;
    std::optional<float> distance;
    std::optional<float> density;
    std::optional<float> cut_off_distance;
    std::optional<float> maximum_opacity;
    std::optional<float> height;
    std::optional<float> height_falloff;
  } fog;

  struct Bloom {
    std::optional<bool> enabled;
    std::optional<float> strength;
    uint8_t quality;                // low when absent
    std::optional<uint8_t> levels;  // the kit's 8-bit count; larger values are refused
  } bloom;

  struct Vignette {
    std::optional<bool> enabled;
    std::optional<float> mid_point;
  } vignette;

  uint8_t base_color_type;  // the material-instance cache's: 0 sRGB, 1 linear
};

// Reads the model's visual settings and "filament." settings (model must not be null). `stored`
// is the scene's colour-grading state from its creation or the previous call; values the model
// does not set keep it.
SceneModelConfig ComputeSceneModelConfig(const kvModel* model, const SceneColorGrading& stored);

}  // namespace kinevo
