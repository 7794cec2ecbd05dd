/*
 * Merges three sources into one configuration: the model's built-in visual fields, its custom
 * "filament." settings and the colour grading carried over from before. An absent setting keeps
 * the stored value, takes a fixed default or stays an empty optional for the caller to interpret,
 * depending on the field. Grading starts with InitialSceneColorGrading and then passes through
 * successive ComputeSceneModelConfig calls, each result being the next call's `stored`.
 */
#include "studio/render/options/scene_model_config.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "studio/render/options/model_settings.h"
#include "studio/render/options/quality_text.h"
#include "studio/render/options/render_opts.h"

namespace kinevo {
namespace {

// Source and destination must have the same length N; a mismatch fails to compile.
template <size_t N>
void Copy(float (&dst)[N], const float (&src)[N]) {
  std::copy(src, src + N, dst);
}

// An empty optional leaves dst as it was, which is how stored grading survives. A vector setting
// of the wrong size arrives here empty as well.
template <size_t N>
void CopyIfSet(float (&dst)[N], const std::optional<std::array<float, N>>& src) {
  if (src) std::copy(src->begin(), src->end(), dst);
}

// Presence decides, not the value: a setting of 0 still overwrites.
void CopyIfSet(float& dst, const std::optional<float>& src) {
  if (src) dst = *src;
}

// The value a text names, or the fallback after `message` is reported with the text. An absent
// setting reads as `absent`.
template <typename T>
T ChooseOrWarn(const ModelSettings& s, const char* key, std::string_view absent,
               std::initializer_list<std::pair<std::string_view, T>> choices, T fallback,
               const char* message) {
  // An absent setting goes through the same lookup, so `absent` must be one of the choices;
  // otherwise every model without the setting would cause a warning.
  const std::string_view text = s.Text(key).value_or(absent);
  for (const auto& [spelling, value] : choices) {
    if (text == spelling) return value;
  }
  // `message` must contain exactly one "%.*s", which consumes the length and then the pointer.
  kvu_warning(message, static_cast<int>(text.size()), text.data());
  return fallback;
}

uint8_t QualityOrWarn(const ModelSettings& s, const char* key, std::string_view absent) {
  return ParseQualityTextOrWarn(s.Text(key).value_or(absent));
}

// NaN gives 0, so the haze material never receives a ratio outside 0..1.
float Clamp01(float value) {
  // The negated test catches NaN, for which every comparison is false; written as value <= 0 it
  // would let NaN through both lines. So -0.2 gives 0 and 1.5 gives 1.
  if (!(value > 0.0f)) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

// Starts from a copy of `stored`, so an exposure of 2 set by one model remains when the next model
// has none. Fields without a setting here, such as night_adaptation and the channel mixer, simply
// pass through.
SceneColorGrading ColorGrading(const ModelSettings& s, const SceneColorGrading& stored) {
  SceneColorGrading cg = stored;
  CopyIfSet(cg.exposure, s.Float("filament.cg.exposure"));
  CopyIfSet(cg.contrast, s.Float("filament.cg.contrast"));
  CopyIfSet(cg.vibrance, s.Float("filament.cg.vibrance"));
  CopyIfSet(cg.saturation, s.Float("filament.cg.saturation"));
  CopyIfSet(cg.temperature, s.Float("filament.cg.temperature"));
  CopyIfSet(cg.tint, s.Float("filament.cg.tint"));
  CopyIfSet(cg.slope, s.Vec3("filament.cg.slope"));
  CopyIfSet(cg.offset, s.Vec3("filament.cg.offset"));
  CopyIfSet(cg.power, s.Vec3("filament.cg.power"));
  CopyIfSet(cg.shadow_gamma, s.Vec3("filament.cg.shadow_gamma"));
  CopyIfSet(cg.mid_point, s.Vec3("filament.cg.mid_point"));
  CopyIfSet(cg.highlight_scale, s.Vec3("filament.cg.highlight_scale"));
  CopyIfSet(cg.shadows, s.Vec4("filament.cg.shadows"));
  CopyIfSet(cg.midtones, s.Vec4("filament.cg.midtones"));
  CopyIfSet(cg.highlights, s.Vec4("filament.cg.highlights"));
  CopyIfSet(cg.tonal_ranges, s.Vec4("filament.cg.tonal_ranges"));

  // Unlike the numbers above, the tone mapper and output colour space do not fall back to
  // `stored`: after a model with "aces", one without the setting returns to PBR neutral.
  cg.tone_mapper =
      ChooseOrWarn<int32_t>(s, "filament.cg.tone_mapping", "pbr_neutral",
                            {{"pbr_neutral", SCENE_TONE_MAPPER_PBR_NEUTRAL},
                             {"aces", SCENE_TONE_MAPPER_ACES},
                             {"aces_legacy", SCENE_TONE_MAPPER_ACES_LEGACY},
                             {"filmic", SCENE_TONE_MAPPER_FILMIC},
                             {"linear", SCENE_TONE_MAPPER_LINEAR}},
                            SCENE_TONE_MAPPER_PBR_NEUTRAL, "Unknown tone mapper type: %.*s");
  cg.output_srgb =
      ChooseOrWarn<int32_t>(s, "filament.cg.output_color_space", "srgb",
                            {{"srgb", 1}, {"linear", 0}}, 1, "Unknown output color space: %.*s");
  return cg;
}

}  // namespace

SceneColorGrading InitialSceneColorGrading() {
  kvrfColorGradingOpts_ d;
  kvrf_defaultColorGradingOpts(&d);
  SceneColorGrading cg{};
  // Set by name instead of copied from d, because the scene numbers tone mappers with its own
  // SceneToneMapper enum.
  cg.tone_mapper = SCENE_TONE_MAPPER_PBR_NEUTRAL;
  cg.output_srgb = 1;
  cg.lut_quality = 0;
  cg.lut_dimension = 32;
  cg.luminance_scaling = false;
  cg.gamut_mapping = false;
  cg.exposure = d.exposure;
  cg.night_adaptation = d.night_adaptation;
  cg.contrast = d.contrast;
  cg.vibrance = d.vibrance;
  cg.saturation = d.saturation;
  cg.temperature = d.temperature;
  cg.tint = d.tint;
  Copy(cg.out_red, d.out_red);
  Copy(cg.out_green, d.out_green);
  Copy(cg.out_blue, d.out_blue);
  Copy(cg.shadows, d.shadows);
  Copy(cg.midtones, d.midtones);
  Copy(cg.highlights, d.highlights);
  Copy(cg.tonal_ranges, d.tonal_ranges);
  Copy(cg.slope, d.slope);
  Copy(cg.offset, d.offset);
  Copy(cg.power, d.power);
  Copy(cg.shadow_gamma, d.shadow_gamma);
  Copy(cg.mid_point, d.mid_point);
  Copy(cg.highlight_scale, d.highlight_scale);
  // A new scene's tonal adjustments carry full weight.
  cg.shadows[3] = cg.midtones[3] = cg.highlights[3] = 1.0f;
  return cg;
}

SceneModelConfig ComputeSceneModelConfig(const kvModel* model, const SceneColorGrading& stored) {
  const ModelSettings s(model);
  const kvVisual& vis = model->vis;
  SceneModelConfig c{};

  const int32_t samples = vis.quality.offsamples;
  c.msaa.enabled = samples >= 2;
  // Clamping comes before the narrowing cast: 300 becomes 255, where the bare cast would wrap to
  // 44. A setting of 0 gives a count of 1 with multisampling disabled.
  c.msaa.sample_count = static_cast<uint8_t>(std::clamp(samples, 1, 255));

  c.haze.stacks = vis.quality.numstacks;
  // Only the slices have a lower bound here; stacks and quads are passed on as the model holds
  // them.
  c.haze.slices = std::max(vis.quality.numslices, 3);
  c.haze.quads = vis.quality.numquads;
  Copy(c.haze.color, vis.rgba.haze);
  c.haze.ratio = Clamp01(vis.map.haze);

  c.color_grading = ColorGrading(s, stored);

  // These switches and the qualities below always get a definite value, so nothing from an earlier
  // model lingers in them; only ssct may stay unset.
  c.ambient_occlusion.enabled = s.Bool("filament.ao.enabled").value_or(true);
  c.ambient_occlusion.bent_normals = s.Bool("filament.ao.bent_normals").value_or(false);
  c.ambient_occlusion.ssct_enabled = s.Bool("filament.ao.ssct");
  // "ultra" applies only to an absent setting. A misspelt one warns and gives medium, so absent
  // yields 3 and "ulta" yields 1.
  c.ambient_occlusion.quality = QualityOrWarn(s, "filament.ao.quality", "ultra");
  c.ambient_occlusion.low_pass_filter = QualityOrWarn(s, "filament.ao.low_pass_filter", "ultra");
  c.ambient_occlusion.upsampling = QualityOrWarn(s, "filament.ao.upsampling", "ultra");

  c.shadow_type = ChooseOrWarn<SceneShadowType>(s, "filament.shadows.type", "pcf",
                                                {{"pcf", SceneShadowType::PCF},
                                                 {"vsm", SceneShadowType::VSM},
                                                 {"pcss", SceneShadowType::PCSS}},
                                                SceneShadowType::PCF, "Unknown shadow type: %.*s");

  // The optionals are handed on unresolved, so the caller can tell a fog value of 0 from one the
  // model never set.
  c.fog.enabled = s.Bool("filament.fog.enabled");
  c.fog.color = s.Vec3("filament.fog.color");
  c.fog.distance = s.Float("filament.fog.distance");
  c.fog.density = s.Float("filament.fog.density");
  c.fog.cut_off_distance = s.Float("filament.fog.cut_off_distance");
  c.fog.maximum_opacity = s.Float("filament.fog.maximum_opacity");
  c.fog.height = s.Float("filament.fog.height");
  c.fog.height_falloff = s.Float("filament.fog.height_falloff");

  c.bloom.enabled = s.Bool("filament.bloom.enabled");
  c.bloom.strength = s.Float("filament.bloom.strength");
  c.bloom.quality = QualityOrWarn(s, "filament.bloom.quality", "low");
  // The range passed to Integer makes the 8-bit cast lossless: 6.9 is truncated to 6, while 256 is
  // refused and leaves levels unset.
  if (const auto levels = s.Integer("filament.bloom.levels", 0, 255)) {
    c.bloom.levels = static_cast<uint8_t>(*levels);
  }

  c.vignette.enabled = s.Bool("filament.vignette.enabled");
  // This key spells "midpoint" as one word, whereas the colour-grading key is "mid_point".
  c.vignette.mid_point = s.Float("filament.vignette.midpoint");

  // The numbering is the reverse of output_srgb: here sRGB is 0 and linear is 1.
  c.base_color_type =
      ChooseOrWarn<uint8_t>(s, "filament.material.base_color_type", "srgb",
                            {{"srgb", 0}, {"linear", 1}}, 0, "Unknown color type: %.*s");
  return c;
}

}  // namespace kinevo
