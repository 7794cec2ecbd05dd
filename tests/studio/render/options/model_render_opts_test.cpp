// model_render_opts: every "filament." key of the settings table, the head light and tone
// mapping that follow from the model's lights, and the refusals of unusable values.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/options/model_render_opts.h"
#include "tests/studio/render/options/model_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The struct is filled with a fixed pattern first, so a field that model_render_opts leaves unset
// shows up as garbage and not as a plausible zero. Two results can also be compared with memcmp,
// because bytes that are not written start out the same in both.
kvrfRenderOpts_ RenderOptsOf(const kvModel* model) {
  kvrfRenderOpts_ o;
  std::memset(&o, 0x5A, sizeof(o));
  kinevo::model_render_opts(&o, model);
  return o;
}

// A lit model with the head light off: without settings it gives the defaults plus its visual
// settings, so each key's effect stands alone.
ModelSpec LitModel(std::vector<Setting> settings) {
  ModelSpec spec;
  spec.settings = std::move(settings);
  // One light above zero makes the model lit. Without it the tone mapper and output colour space
  // would already be linear, and the rows that set them to linear would prove nothing.
  spec.light_intensities = {1.0};
  return spec;
}

struct KeyCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string name;
  Setting setting;
  std::function<void(kvrfRenderOpts_&)> change;  // empty: the options are as without the key
  // Compared as a complete ordered list, so an empty one means that the key must pass silently. A
  // text value that is not recognised is such a case: it has no effect and no report.
  std::vector<Report> reports;
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of its
// raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

// Makes a change that writes a whole vector of the colour grading options. The array length is
// part of the member pointer's type, so SetVec<3> on a four-value field does not compile. Both
// arguments are captured by value because the returned function is called long after this one has
// returned.
template <size_t N>
std::function<void(kvrfRenderOpts_&)> SetVec(float (kvrfColorGradingOpts_::*member)[N],
                                             std::array<float, N> v) {
  return
      [member, v](kvrfRenderOpts_& o) { std::copy(v.begin(), v.end(), o.color_grading.*member); };
}

// Puts the options in front of the given assignment: SET(bloom.levels = 9) becomes a function that
// runs o.bloom.levels = 9. It suits single values only, since the commas of a brace list would
// split the macro's argument.
#define SET(expr) [](kvrfRenderOpts_& o) { o.expr; }

// A wrong number of values is an error, while a value out of range is a warning. The text does not
// name the key, so the size rows can share this one report.
const Report kBadSize = Error("Invalid numeric size.");

// The rows fix how values are read. Switches take 0 as false, and 1 and NaN as true. Whole numbers
// are cut toward zero, so 7.9 gives 7 and -2.5 gives -2, and 1e12 is refused because it does not
// fit in 32 bits. Floats are rounded or overflow: 0.1 gives 0.1f and -1e300 gives minus infinity.
// Texts must match exactly, so "high" is taken and "HIGH" is ignored.
std::vector<KeyCase> KeyCases() {
  // Sizes matter as well. A key for one value uses the first of several, so {0, 1} turns fxaa off,
  // while a vector key needs its exact count and otherwise changes nothing: three shadows values
  // or four slope values are refused. A key with no value counts as absent and is not reported.
  // The last rows must have neither effect nor report, even with a value like 1e12.
  return {
      // antialiasing
      {"aa_fxaa_off", Num("filament.aa.fxaa", {0}), SET(antialiasing.fxaa_enable = false), {}},
      {"aa_fxaa_first_value_counts",
       Num("filament.aa.fxaa", {0, 1}),
       SET(antialiasing.fxaa_enable = false),
       {}},
      {"aa_tsaa_on", Num("filament.aa.tsaa", {1}), SET(antialiasing.tsaa_enable = true), {}},
      {"aa_tsaa_nan_is_true",
       Num("filament.aa.tsaa", {kNaN}),
       SET(antialiasing.tsaa_enable = true),
       {}},
      // ambient occlusion
      {"ao_bent_normals",
       Num("filament.ao.bent_normals", {1}),
       SET(ambient_occlusion.bent_normals = true),
       {}},
      {"ao_enabled_0_is_type_none",
       Num("filament.ao.enabled", {0}),
       SET(ambient_occlusion.type = AMBIENT_OCCLUSION_TYPE_NONE),
       {}},
      {"ao_enabled_2_is_ground_truth",
       Num("filament.ao.enabled", {2}),
       SET(ambient_occlusion.type = AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH),
       {}},
      {"ao_enabled_truncates",
       Num("filament.ao.enabled", {2.9}),
       SET(ambient_occlusion.type = AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH),
       {}},
      {"ao_enabled_7_refused",
       Num("filament.ao.enabled", {7}),
       nullptr,
       {Warning("Invalid value for filament.ao.enabled: 7")}},
      {"ao_enabled_negative_refused",
       Num("filament.ao.enabled", {-1}),
       nullptr,
       {Warning("Invalid value for filament.ao.enabled: -1")}},
      {"ao_enabled_nan_refused",
       Num("filament.ao.enabled", {kNaN}),
       nullptr,
       {Warning("Invalid value for filament.ao.enabled: nan")}},
      {"ao_low_pass_filter",
       Text("filament.ao.low_pass_filter", "high"),
       SET(ambient_occlusion.low_pass_filter = QUALITY_HIGH),
       {}},
      {"ao_low_pass_filter_upper_case_ignored",
       Text("filament.ao.low_pass_filter", "HIGH"),
       nullptr,
       {}},
      {"ao_power", Num("filament.ao.power", {2.5}), SET(ambient_occlusion.power = 2.5f), {}},
      {"ao_quality",
       Text("filament.ao.quality", "ultra"),
       SET(ambient_occlusion.quality = QUALITY_ULTRA),
       {}},
      {"ao_quality_unknown_ignored", Text("filament.ao.quality", "best"), nullptr, {}},
      {"ao_radius_rounds_to_float",
       Num("filament.ao.radius", {0.1}),
       SET(ambient_occlusion.radius = 0.1f),
       {}},
      {"ao_ssct", Num("filament.ao.ssct", {1}), SET(ambient_occlusion.ssct_enable = true), {}},
      {"ao_ssct_enabled",
       Num("filament.ao.ssct_enabled", {1}),
       SET(ambient_occlusion.ssct_enable = true),
       {}},
      {"ao_strength",
       Num("filament.ao.strength", {0.5}),
       SET(ambient_occlusion.strength = 0.5f),
       {}},
      {"ao_type_none",
       Text("filament.ao.type", "none"),
       SET(ambient_occlusion.type = AMBIENT_OCCLUSION_TYPE_NONE),
       {}},
      {"ao_type_ground_truth",
       Text("filament.ao.type", "ground_truth"),
       SET(ambient_occlusion.type = AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH),
       {}},
      {"ao_type_unknown_ignored", Text("filament.ao.type", "Ground_Truth"), nullptr, {}},
      {"ao_upsampling",
       Text("filament.ao.upsampling", "medium"),
       SET(ambient_occlusion.upsampling = QUALITY_MEDIUM),
       {}},
      // bloom
      {"bloom_enabled", Num("filament.bloom.enabled", {1}), SET(bloom.enable = true), {}},
      {"bloom_lens_flare", Num("filament.bloom.lens_flare", {1}), SET(bloom.lens_flare = true), {}},
      {"bloom_levels", Num("filament.bloom.levels", {9}), SET(bloom.levels = 9), {}},
      {"bloom_levels_truncates_down",
       Num("filament.bloom.levels", {7.9}),
       SET(bloom.levels = 7),
       {}},
      {"bloom_levels_truncates_toward_zero",
       Num("filament.bloom.levels", {-2.5}),
       SET(bloom.levels = -2),
       {}},
      {"bloom_levels_300_fits_the_field",
       Num("filament.bloom.levels", {300}),
       SET(bloom.levels = 300),
       {}},
      {"bloom_levels_beyond_32_bits_refused",
       Num("filament.bloom.levels", {1e12}),
       nullptr,
       {Warning("Invalid value for filament.bloom.levels: 1000000000000")}},
      {"bloom_quality",
       Text("filament.bloom.quality", "high"),
       SET(bloom.quality = QUALITY_HIGH),
       {}},
      {"bloom_starburst", Num("filament.bloom.starburst", {1}), SET(bloom.starburst = true), {}},
      {"bloom_strength", Num("filament.bloom.strength", {0.25}), SET(bloom.strength = 0.25f), {}},
      // colour grading
      {"cg_contrast", Num("filament.cg.contrast", {1.5}), SET(color_grading.contrast = 1.5f), {}},
      {"cg_exposure", Num("filament.cg.exposure", {-2}), SET(color_grading.exposure = -2.0f), {}},
      {"cg_highlight_scale",
       Num("filament.cg.highlight_scale", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::highlight_scale, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_highlights",
       Num("filament.cg.highlights", {0.5, 0.25, 0.75, 1}),
       SetVec<4>(&kvrfColorGradingOpts_::highlights, {0.5f, 0.25f, 0.75f, 1.0f}),
       {}},
      {"cg_mid_point",
       Num("filament.cg.mid_point", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::mid_point, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_midtones",
       Num("filament.cg.midtones", {0.5, 0.25, 0.75, 1}),
       SetVec<4>(&kvrfColorGradingOpts_::midtones, {0.5f, 0.25f, 0.75f, 1.0f}),
       {}},
      {"cg_night_adaptation",
       Num("filament.cg.night_adaptation", {0.5}),
       SET(color_grading.night_adaptation = 0.5f),
       {}},
      {"cg_offset",
       Num("filament.cg.offset", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::offset, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_out_blue",
       Num("filament.cg.out_blue", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::out_blue, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_out_green",
       Num("filament.cg.out_green", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::out_green, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_out_red",
       Num("filament.cg.out_red", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::out_red, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_output_color_space_linear",
       Text("filament.cg.output_color_space", "linear"),
       SET(color_grading.output_color_space = kvCOLORSPACE_LINEAR),
       {}},
      {"cg_output_color_space_unknown_ignored",
       Text("filament.cg.output_color_space", "Linear"),
       nullptr,
       {}},
      {"cg_power",
       Num("filament.cg.power", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::power, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_saturation",
       Num("filament.cg.saturation", {0.5}),
       SET(color_grading.saturation = 0.5f),
       {}},
      {"cg_shadow_gamma",
       Num("filament.cg.shadow_gamma", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::shadow_gamma, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_shadows",
       Num("filament.cg.shadows", {0.5, 0.25, 0.75, 1}),
       SetVec<4>(&kvrfColorGradingOpts_::shadows, {0.5f, 0.25f, 0.75f, 1.0f}),
       {}},
      {"cg_shadows_three_values_refused",
       Num("filament.cg.shadows", {0.5, 0.25, 0.75}),
       nullptr,
       {kBadSize}},
      {"cg_slope",
       Num("filament.cg.slope", {0.5, 0.25, 2}),
       SetVec<3>(&kvrfColorGradingOpts_::slope, {0.5f, 0.25f, 2.0f}),
       {}},
      {"cg_slope_four_values_refused",
       Num("filament.cg.slope", {0.5, 0.25, 2, 1}),
       nullptr,
       {kBadSize}},
      {"cg_temperature",
       Num("filament.cg.temperature", {0.25}),
       SET(color_grading.temperature = 0.25f),
       {}},
      {"cg_tint", Num("filament.cg.tint", {-0.25}), SET(color_grading.tint = -0.25f), {}},
      {"cg_tonal_ranges",
       Num("filament.cg.tonal_ranges", {0.1, 0.2, 0.3, 0.4}),
       SetVec<4>(&kvrfColorGradingOpts_::tonal_ranges, {0.1f, 0.2f, 0.3f, 0.4f}),
       {}},
      {"cg_tone_mapping_linear",
       Text("filament.cg.tone_mapping", "linear"),
       SET(color_grading.tone_mapper = TONE_MAPPER_LINEAR),
       {}},
      {"cg_tone_mapping_aces",
       Text("filament.cg.tone_mapping", "aces"),
       SET(color_grading.tone_mapper = TONE_MAPPER_ACES),
       {}},
      {"cg_tone_mapping_aces_legacy",
       Text("filament.cg.tone_mapping", "aces_legacy"),
       SET(color_grading.tone_mapper = TONE_MAPPER_ACES_LEGACY),
       {}},
      {"cg_tone_mapping_filmic",
       Text("filament.cg.tone_mapping", "filmic"),
       SET(color_grading.tone_mapper = TONE_MAPPER_FILMIC),
       {}},
      {"cg_tone_mapping_upper_case_ignored", Text("filament.cg.tone_mapping", "ACES"), nullptr, {}},
      {"cg_vibrance", Num("filament.cg.vibrance", {1.25}), SET(color_grading.vibrance = 1.25f), {}},
      // dithering, depth of field
      {"dithering_none",
       Text("filament.dithering.type", "none"),
       SET(dithering.type = DITHERING_TYPE_NONE),
       {}},
      {"dithering_unknown_ignored", Text("filament.dithering.type", "off"), nullptr, {}},
      {"dof_aspect_ratio",
       Num("filament.dof.aspect_ratio", {2}),
       SET(depth_of_field.aspect_ratio = 2.0f),
       {}},
      {"dof_blur_strength",
       Num("filament.dof.blur_strength", {3}),
       SET(depth_of_field.blur_strength = 3.0f),
       {}},
      {"dof_enabled", Num("filament.dof.enabled", {1}), SET(depth_of_field.enable = true), {}},
      {"dof_focus_distance",
       Num("filament.dof.focus_distance", {4.5}),
       SET(depth_of_field.focus_distance = 4.5f),
       {}},
      {"dof_max_aperture_diameter",
       Num("filament.dof.max_aperture_diameter", {0.02}),
       SET(depth_of_field.max_aperture_diameter = 0.02f),
       {}},
      // fog
      {"fog_color",
       Num("filament.fog.color", {0.5, 0.25, 0.75}),
       [](kvrfRenderOpts_& o) {
         // Written out because SetVec reaches only members of the colour grading options and SET
         // only single values.
         o.fog.color[0] = 0.5f;
         o.fog.color[1] = 0.25f;
         o.fog.color[2] = 0.75f;
       },
       {}},
      {"fog_color_two_values_refused", Num("filament.fog.color", {0.5, 0.25}), nullptr, {kBadSize}},
      {"fog_color_no_value_is_absent", Num("filament.fog.color", {}), nullptr, {}},
      {"fog_cut_off_distance",
       Num("filament.fog.cut_off_distance", {100}),
       SET(fog.cutoff = 100.0f),
       {}},
      {"fog_cut_off_beyond_float_is_infinite",
       Num("filament.fog.cut_off_distance", {-1e300}),
       SET(fog.cutoff = -kInf),
       {}},
      {"fog_density", Num("filament.fog.density", {0.5}), SET(fog.density = 0.5f), {}},
      {"fog_density_no_value_is_absent", Num("filament.fog.density", {}), nullptr, {}},
      {"fog_distance", Num("filament.fog.distance", {2}), SET(fog.distance = 2.0f), {}},
      {"fog_enabled", Num("filament.fog.enabled", {1}), SET(fog.enable = true), {}},
      {"fog_height", Num("filament.fog.height", {1.5}), SET(fog.height = 1.5f), {}},
      {"fog_height_falloff",
       Num("filament.fog.height_falloff", {0.25}),
       SET(fog.height_falloff = 0.25f),
       {}},
      {"fog_maximum_opacity",
       Num("filament.fog.maximum_opacity", {0.75}),
       SET(fog.max_opacity = 0.75f),
       {}},
      // haze, material, reflections, shadows, skybox
      {"haze_enabled_off", Num("filament.haze.enabled", {0}), SET(haze.enable = false), {}},
      {"material_base_color_type_linear",
       Text("filament.material.base_color_type", "linear"),
       SET(material.rgb_color_type = kvCOLORSPACE_LINEAR),
       {}},
      {"material_base_color_type_unknown_ignored",
       Text("filament.material.base_color_type", "sRGB"),
       nullptr,
       {}},
      {"material_enable_textures_off",
       Num("filament.material.enable_textures", {0}),
       SET(material.enable_textures = false),
       {}},
      {"reflections_off",
       Num("filament.reflections.enabled", {0}),
       SET(reflection.enable = false),
       {}},
      {"shadows_none",
       Text("filament.shadows.type", "none"),
       SET(shadow.type = SHADOW_TYPE_NONE),
       {}},
      {"shadows_hard",
       Text("filament.shadows.type", "hard"),
       SET(shadow.type = SHADOW_TYPE_HARD),
       {}},
      {"shadows_soft",
       Text("filament.shadows.type", "soft"),
       SET(shadow.type = SHADOW_TYPE_SOFT),
       {}},
      {"shadows_pcss_is_soft",
       Text("filament.shadows.type", "pcss"),
       SET(shadow.type = SHADOW_TYPE_SOFT),
       {}},
      {"shadows_vsm_ignored", Text("filament.shadows.type", "vsm"), nullptr, {}},
      {"skybox_off", Num("filament.skybox.enabled", {0}), SET(skybox.enable = false), {}},
      // vignette
      {"vignette_color",
       Num("filament.vignette.color", {0.5, 0.25, 0.75, 1}),
       [](kvrfRenderOpts_& o) {
         const float c[4] = {0.5f, 0.25f, 0.75f, 1.0f};
         std::copy(c, c + 4, o.vignette.color);
       },
       {}},
      {"vignette_color_one_value_refused",
       Num("filament.vignette.color", {1}),
       nullptr,
       {kBadSize}},
      {"vignette_enabled", Num("filament.vignette.enabled", {1}), SET(vignette.enable = true), {}},
      {"vignette_feather",
       Num("filament.vignette.feather", {0.25}),
       SET(vignette.feather = 0.25f),
       {}},
      {"vignette_midpoint",
       Num("filament.vignette.midpoint", {0.75}),
       SET(vignette.mid_point = 0.75f),
       {}},
      {"vignette_roundness",
       Num("filament.vignette.roundness", {1}),
       SET(vignette.roundness = 1.0f),
       {}},
      // keys that other parts of the renderer read
      {"clear_color_not_read", Num("filament.clear_color", {0.2, 0.3, 0.4, 1}), nullptr, {}},
      {"environment_light_not_read",
       Num("filament.fallback.environment_light_intensity", {7}),
       nullptr,
       {}},
      {"scene_light_not_read", Num("filament.fallback.scene_light_intensity", {7}), nullptr, {}},
      {"phong_emissive_not_read", Num("filament.phong.emissive_multiplier", {7}), nullptr, {}},
      {"phong_shininess_not_read", Num("filament.phong.shininess_multiplier", {7}), nullptr, {}},
      {"phong_specular_not_read", Num("filament.phong.specular_multiplier", {7}), nullptr, {}},
      {"shadow_map_size_not_read", Num("filament.shadows.map_size", {1e12}), nullptr, {}},
      // a setting in the other form is not the setting
      {"text_for_numeric_key_ignored", Text("filament.fog.density", "0.5"), nullptr, {}},
      {"numeric_for_text_key_ignored", Num("filament.shadows.type", {0}), nullptr, {}},
  };
}

#undef SET

class ModelRenderOptsKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ModelRenderOptsKey, ChangesOnlyItsField) {
  const KeyCase& c = GetParam();
  const ModelPtr without = MakeModel(LitModel({}));
  const ModelPtr with = MakeModel(LitModel({c.setting}));
  ASSERT_TRUE(without && with);

  // Started after both models are parsed, so reports from parsing are not counted as reports about
  // settings.
  ReportCapture capture;
  kvrfRenderOpts_ expected = RenderOptsOf(without.get());
  // Take also empties the list, so the later Take holds only what the run with the key reported.
  ASSERT_THAT(capture.Take(), IsEmpty());
  if (c.change) c.change(expected);
  const kvrfRenderOpts_ actual = RenderOptsOf(with.get());

  EXPECT_EQ(capture.Take(), c.reports);
  // Comparing the bytes covers the fields that the row does not mention. It also asks for exact
  // float bits, so an expected value has to be the rounded float, such as 0.1f.
  EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(actual)), 0)
      << "fields other than the expected ones differ";
}

// The last argument names each test after its row, as in
// Table/ModelRenderOptsKey.ChangesOnlyItsField/bloom_levels, so a failing row can be run by
// filter.
INSTANTIATE_TEST_SUITE_P(Table, ModelRenderOptsKey, ::testing::ValuesIn(KeyCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ModelRenderOpts, WithoutSettingsGivesDefaultsAndVisualSettingsUnchanged) {
  // The values below are changed on the finished model, so they reach model_render_opts directly
  // and the parser has no say in them.
  const ModelPtr model = MakeModel(LitModel({}));
  ASSERT_TRUE(model);
  model->vis.quality.offsamples = 300;  // copied, not clamped
  model->vis.quality.numslices = 1;     // copied, not raised to 3
  model->vis.map.haze = 2.5f;           // copied, not clamped
  const float haze[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::copy(haze, haze + 4, model->vis.rgba.haze);

  ReportCapture capture;
  const kvrfRenderOpts_ actual = RenderOptsOf(model.get());
  EXPECT_THAT(capture.Take(), IsEmpty());

  kvrfRenderOpts_ expected;
  // Only four fields follow the model here: quality.offsamples becomes antialiasing.msaa_samples,
  // quality.numslices becomes haze.slices, map.haze becomes haze.ratio and rgba.haze becomes
  // haze.color. The remaining bytes have to equal the defaults. That takes in any padding, so the
  // comparison relies on kvrf_defaultRenderOpts writing the whole struct.
  kvrf_defaultRenderOpts(&expected);
  expected.antialiasing.msaa_samples = 300;
  expected.haze.slices = 1;
  expected.haze.ratio = 2.5f;
  std::copy(haze, haze + 4, expected.haze.color);
  EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(actual)), 0);
}

// One scene and the head light, tone mapper and output colour space it must lead to. All three can
// depend on whether some light has an intensity above zero.
struct LightCase {
  std::string name;
  // One intensity for each light. {0, 0} and {-3} do not count as lit; {0, 5} does, as one light
  // above zero is enough.
  std::vector<double> lights;
  int headlight_active;
  std::vector<Setting> settings;
  // Off stays off even in an unlit scene, and on stays on in a lit one. Auto turns the head light
  // on only where no light is lit: {} and {0, 0} enable it, {0, 5} does not.
  bool headlight_enabled;
  // The mean of the diffuse colour times a fallback intensity, or 0 when the head light is off.
  // The rows expect 0.6 x 100000 = 60000 without a setting and 0.6 x 20000 = 12000 with one.
  float headlight_intensity;
  // Without settings, an unlit scene gives the linear mapper and linear output, a lit one the
  // neutral mapper and sRGB. The head light plays no part in it: no_lights_on enables it and still
  // expects linear.
  kvrToneMapper_ tone_mapper;
  kvtColorSpace output;
};

void PrintTo(const LightCase& c, std::ostream* os) {
  *os << c.name;
}

class ModelRenderOptsLights : public ::testing::TestWithParam<LightCase> {};

// Diffuse head light (0.3, 0.6, 0.9): its mean is 0.6.
TEST_P(ModelRenderOptsLights, HeadLightAndToneMapping) {
  const LightCase& c = GetParam();
  ModelSpec spec;
  spec.light_intensities = c.lights;
  spec.headlight_active = c.headlight_active;
  spec.settings = c.settings;
  const ModelPtr model = MakeModel(spec);
  ASSERT_TRUE(model);
  const float diffuse[3] = {0.3f, 0.6f, 0.9f};
  // Set on the finished model because the description written by MakeModel carries only the active
  // flag of the head light.
  std::copy(diffuse, diffuse + 3, model->vis.headlight.diffuse);

  ReportCapture capture;
  const kvrfRenderOpts_ o = RenderOptsOf(model.get());
  EXPECT_THAT(capture.Take(), IsEmpty());
  EXPECT_EQ(o.headlight.enable, c.headlight_enabled);
  // Allows for rounding in the mean and the product, unlike the exact comparisons around it.
  EXPECT_THAT(o.headlight.intensity, FloatEq(c.headlight_intensity));
  EXPECT_EQ(o.color_grading.tone_mapper, c.tone_mapper);
  EXPECT_EQ(o.color_grading.output_color_space, c.output);
}

constexpr auto kLinear = kvCOLORSPACE_LINEAR;
constexpr auto kSrgb = kvCOLORSPACE_SRGB;

// The last rows put settings against the choice made for an unlit scene. Accepted names win, and
// each key acts on its own: with only pbr_neutral given, the mapper changes and the output stays
// linear. Names in the wrong case, ACES and sRGB, are passed over without a report, so the linear
// choice remains.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelRenderOptsLights,
    ::testing::Values(
        LightCase{"no_lights_off", {}, 0, {}, false, 0.0f, TONE_MAPPER_LINEAR, kLinear},
        LightCase{"no_lights_auto", {}, 2, {}, true, 60000.0f, TONE_MAPPER_LINEAR, kLinear},
        LightCase{"dark_lights_auto", {0, 0}, 2, {}, true, 60000.0f, TONE_MAPPER_LINEAR, kLinear},
        LightCase{
            "negative_light_is_not_lit", {-3}, 0, {}, false, 0.0f, TONE_MAPPER_LINEAR, kLinear},
        LightCase{"one_lit_light_auto", {0, 5}, 2, {}, false, 0.0f, TONE_MAPPER_PBR_NEUTRAL, kSrgb},
        LightCase{"lit_on", {5}, 1, {}, true, 60000.0f, TONE_MAPPER_PBR_NEUTRAL, kSrgb},
        LightCase{"no_lights_on", {}, 1, {}, true, 60000.0f, TONE_MAPPER_LINEAR, kLinear},
        LightCase{"fallback_intensity",
                  {},
                  2,
                  {Num("filament.fallback.head_light_intensity", {20000})},
                  true,
                  12000.0f,
                  TONE_MAPPER_LINEAR,
                  kLinear},
        LightCase{"accepted_grading_wins",
                  {},
                  0,
                  {Text("filament.cg.tone_mapping", "aces"),
                   Text("filament.cg.output_color_space", "srgb")},
                  false,
                  0.0f,
                  TONE_MAPPER_ACES,
                  kSrgb},
        LightCase{"pbr_neutral_named_wins",
                  {},
                  0,
                  {Text("filament.cg.tone_mapping", "pbr_neutral")},
                  false,
                  0.0f,
                  TONE_MAPPER_PBR_NEUTRAL,
                  kLinear},
        LightCase{"unaccepted_grading_keeps_linear",
                  {},
                  0,
                  {Text("filament.cg.tone_mapping", "ACES"),
                   Text("filament.cg.output_color_space", "sRGB")},
                  false,
                  0.0f,
                  TONE_MAPPER_LINEAR,
                  kLinear}),
    [](const auto& info) { return info.param.name; });

TEST(ModelRenderOpts, SecondKeyOfAPairWins) {
  struct Case {
    std::vector<Setting> settings;
    kvrAmbientOcclusionType_ type;
    bool ssct;
  };
  // In the first row 2 chooses ground truth and "none" then replaces it. In the second, "bogus" is
  // not a known type, so the none chosen by 0 stays. The ssct rows try 1 then 0 and 0 then 1, so
  // neither a logical or nor a logical and of the two keys would pass; their scalable type is
  // simply the default.
  const Case cases[] = {
      {{Num("filament.ao.enabled", {2}), Text("filament.ao.type", "none")},
       AMBIENT_OCCLUSION_TYPE_NONE,
       false},
      {{Num("filament.ao.enabled", {0}), Text("filament.ao.type", "bogus")},
       AMBIENT_OCCLUSION_TYPE_NONE,
       false},
      {{Num("filament.ao.ssct", {1}), Num("filament.ao.ssct_enabled", {0})},
       AMBIENT_OCCLUSION_TYPE_SCALABLE,
       false},
      {{Num("filament.ao.ssct", {0}), Num("filament.ao.ssct_enabled", {1})},
       AMBIENT_OCCLUSION_TYPE_SCALABLE,
       true},
  };
  for (const Case& c : cases) {
    const ModelPtr model = MakeModel(LitModel(c.settings));
    ASSERT_TRUE(model);
    const kvrfRenderOpts_ o = RenderOptsOf(model.get());
    EXPECT_EQ(o.ambient_occlusion.type, c.type) << c.settings[0].key;
    EXPECT_EQ(o.ambient_occlusion.ssct_enable, c.ssct) << c.settings[0].key;
  }
}

TEST(ModelRenderOpts, RefusedSettingsDoNotStopTheOthers) {
  // Two settings that are refused stand before one that is usable. The reports arrive in the same
  // order, and the last setting must still take effect.
  const ModelPtr model = MakeModel(LitModel({
      Num("filament.ao.enabled", {7}),
      Num("filament.cg.slope", {1, 2}),
      Num("filament.vignette.roundness", {0.25}),
  }));
  ASSERT_TRUE(model);
  ReportCapture capture;
  const kvrfRenderOpts_ o = RenderOptsOf(model.get());
  EXPECT_THAT(capture.Take(), ElementsAre(Warning("Invalid value for filament.ao.enabled: 7"),
                                          Error("Invalid numeric size.")));
  EXPECT_EQ(o.ambient_occlusion.type, AMBIENT_OCCLUSION_TYPE_SCALABLE);
  // A refused vector leaves the default untouched: the two values 1 and 2 must not be written in
  // part, which would show as 2 in the second place.
  EXPECT_THAT(o.color_grading.slope, ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(o.vignette.roundness, 0.25f);
}

TEST(ModelRenderOpts, StartsFromTheDefaultsEveryTime) {
  const ModelPtr model = MakeModel(LitModel({Num("filament.fog.enabled", {1})}));
  ASSERT_TRUE(model);
  kvrfRenderOpts_ once = RenderOptsOf(model.get());
  kvrfRenderOpts_ twice = once;
  // The model sets neither of these two fields, so only a full reset to the defaults can bring
  // them back. If the function just applied the settings on top, the 9 and the missing shadows
  // would survive.
  twice.fog.density = 9.0f;
  twice.shadow.type = SHADOW_TYPE_NONE;
  kinevo::model_render_opts(&twice, model.get());
  EXPECT_EQ(std::memcmp(&once, &twice, sizeof(once)), 0);
}

TEST(ModelRenderOpts, NullArgumentsAreHarmless) {
  kinevo::model_render_opts(nullptr, nullptr);
  // With no model there are no visual settings to copy either, so the result has to be the plain
  // defaults, byte for byte. The pattern put in by RenderOptsOf would show if nothing had been
  // written.
  const kvrfRenderOpts_ o = RenderOptsOf(nullptr);
  kvrfRenderOpts_ defaults;
  kvrf_defaultRenderOpts(&defaults);
  EXPECT_EQ(std::memcmp(&o, &defaults, sizeof(o)), 0);
}

}  // namespace
