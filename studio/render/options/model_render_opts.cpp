/*
 * Fills the render options in layers, each written over the one before: defaults, then the model's
 * visual settings, then its "filament." custom settings. Applier ties a key to a field: it asks
 * ModelSettings for the value and writes only when one comes back, so an absent or refused setting
 * keeps what an earlier layer put there. The order of the layers is therefore what decides which
 * value wins. The model is only read.
 */
#include "studio/render/options/model_render_opts.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

#include "studio/render/options/model_settings.h"
#include "studio/render/options/quality_text.h"

namespace kinevo {
namespace {

// Stands in when the model gives no "filament.fallback.head_light_intensity"; either value is then
// scaled by the head light's diffuse colour.
constexpr float kDefaultHeadLightIntensity = 100000.0f;

// Writes one setting into its field when the model has it in an accepted form.
class Applier {
 public:
  // Settings are looked up in the model at each call, so the model must outlive the applier.
  explicit Applier(const kvModel* model) : s_(model) {}

  // An absent key differs from a stored 0: the first keeps the field, the second turns it off.
  void Bool(const char* key, bool& field) const {
    if (const auto v = s_.Bool(key)) field = *v;
  }
  void Float(const char* key, float& field) const {
    if (const auto v = s_.Float(key)) field = *v;
  }
  // An integer stored into an enum or count: values outside lo..hi are refused with a warning
  // instead of being cast into the field.
  template <typename T>
  void Integer(const char* key, T& field, int32_t lo, int32_t hi) const {
    // Both bounds are inclusive and are checked before the cast, so for an enum they should be its
    // lowest and highest accepted values.
    if (const auto v = s_.Integer(key, lo, hi)) field = static_cast<T>(*v);
  }
  // Taking the array by reference fixes its length at compile time, so a field of four floats
  // cannot be passed here by mistake.
  void Vec3(const char* key, float (&field)[3]) const {
    if (const auto v = s_.Vec3(key)) std::copy(v->begin(), v->end(), field);
  }
  void Vec4(const char* key, float (&field)[4]) const {
    if (const auto v = s_.Vec4(key)) std::copy(v->begin(), v->end(), field);
  }
  // Two steps can come back empty, the lookup and the parsing of the text; both leave the field
  // alone.
  void Quality(const char* key, kvrQuality_& field) const {
    if (const auto text = s_.Text(key)) {
      if (const auto quality = ParseQualityText(*text)) field = *quality;
    }
  }
  // A text choosing one of a few values; any other text leaves the field as it is, silently.
  template <typename T>
  void Choice(const char* key, T& field,
              std::initializer_list<std::pair<std::string_view, T>> choices) const {
    // The comparison is exact, including upper and lower case. Several spellings may share one
    // value.
    const auto text = s_.Text(key);
    if (!text) return;
    for (const auto& [spelling, value] : choices) {
      if (*text == spelling) {
        field = value;
        return;
      }
    }
  }

  // For a setting that feeds a calculation instead of being stored directly in a field, such as
  // the head light's base intensity.
  const ModelSettings& settings() const { return s_; }

 private:
  ModelSettings s_;
};

// Lights whose intensity is 0 do not count, so a model that has only such lights is treated like
// one with no lights.
bool HasLitLight(const kvModel* model) {
  for (int i = 0; i < model->nlight; ++i) {
    if (model->light_intensity[i] > 0.0f) return true;
  }
  return false;
}

// Keys in the order of the settings table. Where two keys write one field the second wins:
// "filament.ao.enabled" then "filament.ao.type", "filament.ao.ssct" then
// "filament.ao.ssct_enabled".
void ApplyFilamentSettings(const Applier& a, kvrfRenderOpts_& o) {
  a.Bool("filament.aa.fxaa", o.antialiasing.fxaa_enable);
  a.Bool("filament.aa.tsaa", o.antialiasing.tsaa_enable);

  // This reference and the similar ones below alias parts of `o`, so writes through them land in
  // the caller's options.
  kvrfAmbientOcclusionOpts_& ao = o.ambient_occlusion;
  a.Bool("filament.ao.bent_normals", ao.bent_normals);
  // Holds a type number, not just a switch: the fraction is cut off, and the result must lie
  // between the two enumerators given.
  a.Integer("filament.ao.enabled", ao.type, AMBIENT_OCCLUSION_TYPE_NONE,
            AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH);
  a.Quality("filament.ao.low_pass_filter", ao.low_pass_filter);
  a.Float("filament.ao.power", ao.power);
  a.Quality("filament.ao.quality", ao.quality);
  a.Float("filament.ao.radius", ao.radius);
  a.Bool("filament.ao.ssct", ao.ssct_enable);
  a.Bool("filament.ao.ssct_enabled", ao.ssct_enable);
  a.Float("filament.ao.strength", ao.strength);
  // A known text here replaces the number from "filament.ao.enabled", so "none" switches occlusion
  // off even after a valid number; an unknown text leaves that number standing.
  a.Choice<kvrAmbientOcclusionType_>("filament.ao.type", ao.type,
                                     {{"none", AMBIENT_OCCLUSION_TYPE_NONE},
                                      {"scalable", AMBIENT_OCCLUSION_TYPE_SCALABLE},
                                      {"ground_truth", AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH}});
  a.Quality("filament.ao.upsampling", ao.upsampling);

  kvrfBloomOpts_& bloom = o.bloom;
  a.Bool("filament.bloom.enabled", bloom.enable);
  a.Bool("filament.bloom.lens_flare", bloom.lens_flare);
  // The full 32-bit range is accepted, so only NaN and numbers that do not fit are refused: 3.7 is
  // stored as 3, while 3e9 gives a warning and changes nothing.
  a.Integer("filament.bloom.levels", bloom.levels, std::numeric_limits<int32_t>::min(),
            std::numeric_limits<int32_t>::max());
  a.Quality("filament.bloom.quality", bloom.quality);
  a.Bool("filament.bloom.starburst", bloom.starburst);
  a.Float("filament.bloom.strength", bloom.strength);

  kvrfColorGradingOpts_& cg = o.color_grading;
  a.Float("filament.cg.contrast", cg.contrast);
  a.Float("filament.cg.exposure", cg.exposure);
  // The model must give exactly as many numbers as the field holds, three here and four for the
  // Vec4 settings; a single number is not spread over the channels.
  a.Vec3("filament.cg.highlight_scale", cg.highlight_scale);
  a.Vec4("filament.cg.highlights", cg.highlights);
  a.Vec3("filament.cg.mid_point", cg.mid_point);
  a.Vec4("filament.cg.midtones", cg.midtones);
  a.Float("filament.cg.night_adaptation", cg.night_adaptation);
  a.Vec3("filament.cg.offset", cg.offset);
  a.Vec3("filament.cg.out_blue", cg.out_blue);
  a.Vec3("filament.cg.out_green", cg.out_green);
  a.Vec3("filament.cg.out_red", cg.out_red);
  // Replaces the linear output that model_render_opts chooses for a model without a lit light. The
  // tone mapper below can be replaced in the same way.
  a.Choice<kvtColorSpace>("filament.cg.output_color_space", cg.output_color_space,
                          {{"srgb", kvCOLORSPACE_SRGB}, {"linear", kvCOLORSPACE_LINEAR}});
  a.Vec3("filament.cg.power", cg.power);
  a.Float("filament.cg.saturation", cg.saturation);
  a.Vec3("filament.cg.shadow_gamma", cg.shadow_gamma);
  a.Vec4("filament.cg.shadows", cg.shadows);
  a.Vec3("filament.cg.slope", cg.slope);
  a.Float("filament.cg.temperature", cg.temperature);
  a.Float("filament.cg.tint", cg.tint);
  a.Vec4("filament.cg.tonal_ranges", cg.tonal_ranges);
  a.Choice<kvrToneMapper_>("filament.cg.tone_mapping", cg.tone_mapper,
                           {{"linear", TONE_MAPPER_LINEAR},
                            {"pbr_neutral", TONE_MAPPER_PBR_NEUTRAL},
                            {"aces", TONE_MAPPER_ACES},
                            {"aces_legacy", TONE_MAPPER_ACES_LEGACY},
                            {"filmic", TONE_MAPPER_FILMIC}});
  a.Float("filament.cg.vibrance", cg.vibrance);

  a.Choice<kvrDitheringType_>(
      "filament.dithering.type", o.dithering.type,
      {{"none", DITHERING_TYPE_NONE}, {"temporal", DITHERING_TYPE_TEMPORAL}});

  kvrfDepthOfFieldOpts_& dof = o.depth_of_field;
  a.Float("filament.dof.aspect_ratio", dof.aspect_ratio);
  a.Float("filament.dof.blur_strength", dof.blur_strength);
  a.Bool("filament.dof.enabled", dof.enable);
  a.Float("filament.dof.focus_distance", dof.focus_distance);
  a.Float("filament.dof.max_aperture_diameter", dof.max_aperture_diameter);

  kvrfFogOpts_& fog = o.fog;
  a.Vec3("filament.fog.color", fog.color);
  a.Float("filament.fog.cut_off_distance", fog.cutoff);
  a.Float("filament.fog.density", fog.density);
  a.Float("filament.fog.distance", fog.distance);
  a.Bool("filament.fog.enabled", fog.enable);
  a.Float("filament.fog.height", fog.height);
  a.Float("filament.fog.height_falloff", fog.height_falloff);
  a.Float("filament.fog.maximum_opacity", fog.max_opacity);

  // Only the switch is a custom setting; the haze colour, ratio and slice count were copied from
  // the model's visuals before this call.
  a.Bool("filament.haze.enabled", o.haze.enable);

  a.Choice<kvtColorSpace>("filament.material.base_color_type", o.material.rgb_color_type,
                          {{"srgb", kvCOLORSPACE_SRGB}, {"linear", kvCOLORSPACE_LINEAR}});
  a.Bool("filament.material.enable_textures", o.material.enable_textures);

  a.Bool("filament.reflections.enabled", o.reflection.enable);

  // Five spellings for three values: "pcf" gives the same type as "hard", and "pcss" the same as
  // "soft".
  a.Choice<kvrShadowType_>("filament.shadows.type", o.shadow.type,
                           {{"none", SHADOW_TYPE_NONE},
                            {"hard", SHADOW_TYPE_HARD},
                            {"pcf", SHADOW_TYPE_HARD},
                            {"soft", SHADOW_TYPE_SOFT},
                            {"pcss", SHADOW_TYPE_SOFT}});

  a.Bool("filament.skybox.enabled", o.skybox.enable);

  kvrfVignetteOpts_& vignette = o.vignette;
  a.Vec4("filament.vignette.color", vignette.color);
  a.Bool("filament.vignette.enabled", vignette.enable);
  a.Float("filament.vignette.feather", vignette.feather);
  a.Float("filament.vignette.midpoint", vignette.mid_point);
  a.Float("filament.vignette.roundness", vignette.roundness);
}

}  // namespace

void model_render_opts(kvrfRenderOpts_* opts, const kvModel* model) {
  if (!opts) return;
  // Written before the model is looked at, so the options hold the defaults even when the model is
  // null.
  kvrf_defaultRenderOpts(opts);
  if (!model) return;
  kvrfRenderOpts_& o = *opts;
  const Applier apply(model);

  const kvVisual& vis = model->vis;
  const bool lit = HasLitLight(model);
  const float base_intensity = apply.settings()
                                   .Float("filament.fallback.head_light_intensity")
                                   .value_or(kDefaultHeadLightIntensity);
  // The sum is divided by three below, so the diffuse colour acts only as a brightness: with a
  // base of 100,000, (0.4, 0.4, 0.4) gives 40,000 and (1, 0, 0) about 33,333.
  const float diffuse =
      vis.headlight.diffuse[0] + vis.headlight.diffuse[1] + vis.headlight.diffuse[2];
  const float headlight_intensity = base_intensity * (diffuse / 3.0f);

  // A value of 1 turns the head light on whatever other lights exist, while 2 makes it a fallback
  // for models without a lit light. Any other value leaves the default head light.
  if (vis.headlight.active == 1) {
    o.headlight.enable = true;
    o.headlight.intensity = headlight_intensity;
  }
  if (!lit) {
    if (vis.headlight.active == 2) {
      o.headlight.enable = true;
      o.headlight.intensity = headlight_intensity;
    }
    // Applies to each model without a lit light, whether or not the head light was switched on
    // above.
    o.color_grading.tone_mapper = TONE_MAPPER_LINEAR;
    o.color_grading.output_color_space = kvCOLORSPACE_LINEAR;
  }

  o.antialiasing.msaa_samples = vis.quality.offsamples;
  std::copy(std::begin(vis.rgba.haze), std::end(vis.rgba.haze), o.haze.color);
  o.haze.ratio = vis.map.haze;
  o.haze.slices = vis.quality.numslices;

  // Has to come last so that the custom settings override the choices above. None of its keys
  // touches the head light or the sample count, so those stay as set here.
  ApplyFilamentSettings(apply, o);
}

}  // namespace kinevo
