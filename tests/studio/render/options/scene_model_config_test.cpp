// What a model's settings make of a scene's view: multisampling and haze clamps, the colour
// grading kept across calls, ambient occlusion, shadow types, fog, bloom, vignette and the
// base-colour type, with every warning.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/options/render_opts.h"
#include "studio/render/options/scene_model_config.h"
#include "tests/studio/render/options/model_fixture.h"

namespace {

using kinevo::ComputeSceneModelConfig;
using kinevo::InitialSceneColorGrading;
using kinevo::SceneColorGrading;
using kinevo::SceneModelConfig;
using kinevo::SceneShadowType;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using ::testing::Optional;

// Model settings are given as doubles, so this NaN is one as well. Tests that use it cannot check
// it with ==, as NaN is unequal even to itself.
constexpr double kConfigNaN = std::numeric_limits<double>::quiet_NaN();

// The default grading is built anew for each call and lives until the call returns, so tests that
// leave it out share no state. A test about values kept between models has to pass the earlier
// grading itself.
SceneModelConfig Configure(const kvModel* model,
                           const SceneColorGrading& stored = InitialSceneColorGrading()) {
  return ComputeSceneModelConfig(model, stored);
}

// Compares bits, which is stricter than comparing fields: 0.0 and -0.0 differ, and any padding
// counts too. Grading that is meant to be untouched must therefore be a plain copy of what was
// stored.
bool SameGrading(const SceneColorGrading& a, const SceneColorGrading& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Checks the scene's starting grading in two ways: fields that differ from the render option
// defaults, or exist for the scene alone, are named one by one, and the rest is compared as two
// blocks of memory.
TEST(SceneModelConfig, NewSceneColorGradingHasFullWeightTonalAdjustments) {
  const SceneColorGrading cg = InitialSceneColorGrading();
  kvrfColorGradingOpts_ d;
  kvrf_defaultColorGradingOpts(&d);
  EXPECT_EQ(cg.tone_mapper, kinevo::SCENE_TONE_MAPPER_PBR_NEUTRAL);
  EXPECT_EQ(cg.output_srgb, 1);
  EXPECT_EQ(cg.lut_quality, 0);
  EXPECT_EQ(cg.lut_dimension, 32);
  EXPECT_FALSE(cg.luminance_scaling);
  EXPECT_FALSE(cg.gamut_mapping);
  // The last component is 1 here but 0 in the render option defaults, which is why these three
  // arrays are left out of the block comparisons below.
  EXPECT_THAT(cg.shadows, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_THAT(cg.midtones, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_THAT(cg.highlights, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
  // Everything else equals the colour-grading defaults, from exposure to the out_blue mixer row
  // and from tonal ranges to highlight scale.
  EXPECT_EQ(std::memcmp(&cg.exposure, &d.exposure,
                        offsetof(kvrfColorGradingOpts_, shadows) -
                            offsetof(kvrfColorGradingOpts_, exposure)),
            0);
  // This block runs from tonal_ranges to the end of the defaults struct, and the one above stops
  // just before shadows. Both need the two types to lay out these fields in the same order and
  // size, so moving or inserting a field in only one of them breaks the test.
  EXPECT_EQ(std::memcmp(&cg.tonal_ranges, &d.tonal_ranges,
                        sizeof(d) - offsetof(kvrfColorGradingOpts_, tonal_ranges)),
            0);
}

TEST(SceneModelConfig, ModelWithoutSettingsGivesTheDefaultsOfEachStep) {
  const ModelPtr model = ModelWith({});
  ASSERT_TRUE(model);
  ReportCapture capture;
  const SceneModelConfig c = Configure(model.get());
  EXPECT_THAT(capture.Take(), IsEmpty());

  // With no setting to apply, the grading that went in has to come out bit for bit.
  EXPECT_TRUE(SameGrading(c.color_grading, InitialSceneColorGrading()));
  EXPECT_TRUE(c.ambient_occlusion.enabled);
  EXPECT_FALSE(c.ambient_occlusion.bent_normals);
  // An absent setting stays nullopt instead of becoming false, so the caller can tell "not set"
  // from "switched off".
  EXPECT_EQ(c.ambient_occlusion.ssct_enabled, std::nullopt);
  // 3 is the code that "ultra" gets in the table below. Leaving a quality text out therefore gives
  // 3, while an unknown text falls back to 1.
  EXPECT_EQ(c.ambient_occlusion.quality, 3);
  EXPECT_EQ(c.ambient_occlusion.low_pass_filter, 3);
  EXPECT_EQ(c.ambient_occlusion.upsampling, 3);
  EXPECT_EQ(c.shadow_type, SceneShadowType::PCF);
  // An optional in a condition tells whether it holds a value, not what the value is. A
  // fog.enabled that held false would count as true here and fail the test, so this proves that
  // nothing was set at all.
  EXPECT_FALSE(c.fog.enabled || c.fog.color || c.fog.distance || c.fog.density ||
               c.fog.cut_off_distance || c.fog.maximum_opacity || c.fog.height ||
               c.fog.height_falloff);
  EXPECT_FALSE(c.bloom.enabled || c.bloom.strength || c.bloom.levels);
  // Bloom quality starts at 0, unlike the ambient occlusion qualities above, which start at 3.
  EXPECT_EQ(c.bloom.quality, 0);
  EXPECT_FALSE(c.vignette.enabled || c.vignette.mid_point);
  EXPECT_EQ(c.base_color_type, 0);
}

// The sample count is clamped first, and multisampling is on only if the result is above 1. So -5
// becomes 1 and is off, 1 stays 1 and is off, and 300 becomes 255 and is on.
TEST(SceneModelConfig, MultisamplingIsClampedTo1Through255) {
  const ModelPtr model = ModelWith({});
  ASSERT_TRUE(model);
  struct Case {
    int offsamples;
    bool enabled;
    int count;
  };
  for (const Case& c : {Case{-5, false, 1}, Case{0, false, 1}, Case{1, false, 1}, Case{2, true, 2},
                        Case{255, true, 255}, Case{300, true, 255}}) {
    // One model serves all the cases: only this field changes, and the configuration is computed
    // afresh from the model each time.
    model->vis.quality.offsamples = c.offsamples;
    const SceneModelConfig config = Configure(model.get());
    EXPECT_EQ(config.msaa.enabled, c.enabled) << c.offsamples;
    EXPECT_EQ(config.msaa.sample_count, c.count) << c.offsamples;
  }
}

// Slices have a lower bound of 3, as fewer cannot enclose an area, and 40 passes through
// unchanged. The ratio is held between 0 and 1, so 2.5 becomes 1 and -1 becomes 0.
TEST(SceneModelConfig, HazeMeshHasAtLeastThreeSlicesAndRatioWithin0And1) {
  const ModelPtr model = ModelWith({});
  ASSERT_TRUE(model);
  // Stacks and quads are set once and checked in each case, to show that the clamps on slices and
  // ratio leave them alone.
  model->vis.quality.numstacks = 7;
  model->vis.quality.numquads = 5;
  const float haze[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  std::copy(haze, haze + 4, model->vis.rgba.haze);

  struct Case {
    int slices;
    float ratio;
    int expected_slices;
    float expected_ratio;
  };
  // A NaN ratio has to come out as 0. std::clamp would hand the NaN back, because both of its
  // comparisons are false for it, so the order of the comparisons in the ratio's clamp matters.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case& c : {Case{1, 2.5f, 3, 1.0f}, Case{2, -1.0f, 3, 0.0f}, Case{3, 0.5f, 3, 0.5f},
                        Case{40, 1.0f, 40, 1.0f}, Case{28, nan, 28, 0.0f}}) {
    model->vis.quality.numslices = c.slices;
    model->vis.map.haze = c.ratio;
    const SceneModelConfig config = Configure(model.get());
    EXPECT_EQ(config.haze.stacks, 7);
    EXPECT_EQ(config.haze.slices, c.expected_slices) << c.slices;
    EXPECT_EQ(config.haze.quads, 5);
    EXPECT_EQ(config.haze.ratio, c.expected_ratio) << c.ratio;
    EXPECT_THAT(config.haze.color, ElementsAre(0.1f, 0.2f, 0.3f, 0.4f));
  }
}

// One text setting: what it selects, and the warning of a text that is not accepted.
struct TextCase {
  // Also becomes the last part of the test's name, so it must be unique within the table and use
  // only letters, digits and underscores.
  std::string name;
  Setting setting;
  // Gets the whole configuration, so one case type can check settings that end up in different
  // groups.
  std::function<bool(const SceneModelConfig&)> check;
  // The exact list expected, in order; an empty list means the text has to be accepted without any
  // report.
  std::vector<Report> reports;
};

// GoogleTest finds this overload through the argument's type and uses it to show the parameter in
// its messages. Without it a failing case would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class SceneModelConfigText : public ::testing::TestWithParam<TextCase> {};

// Each case builds a model holding just its one setting, so a report or a changed field can only
// come from that text.
TEST_P(SceneModelConfigText, SelectsOrWarns) {
  const TextCase& c = GetParam();
  const ModelPtr model = ModelWith({c.setting});
  ASSERT_TRUE(model);
  // Has to exist before Configure runs, so that it is in place when the warnings are raised.
  ReportCapture capture;
  const SceneModelConfig config = Configure(model.get());
  EXPECT_EQ(capture.Take(), c.reports);
  EXPECT_TRUE(c.check(config));
}

// The codes are compared as plain numbers, so the table also fixes the numeric value each text
// maps to, not just the name of a constant.
#define TONE(code) [](const SceneModelConfig& c) { return c.color_grading.tone_mapper == (code); }
#define SHADOW(type) \
  [](const SceneModelConfig& c) { return c.shadow_type == SceneShadowType::type; }
// The argument is pasted right after "c.", so it must begin with a member of the configuration:
// FIELD(bloom.quality == 3) becomes c.bloom.quality == 3.
#define FIELD(expr) [](const SceneModelConfig& c) { return c.expr; }

// Texts match only in their exact lower-case spelling. A text that is refused gives one warning
// quoting it and a fixed fallback: tone mapper 0, sRGB output, PCF shadows, base colour 0, or
// quality 1. An empty text still counts as present, so it warns with nothing after the colon.
// Cases run under names such as Table/SceneModelConfigText.SelectsOrWarns/tone_aces.
INSTANTIATE_TEST_SUITE_P(
    Table, SceneModelConfigText,
    ::testing::Values(
        TextCase{"tone_pbr_neutral", Text("filament.cg.tone_mapping", "pbr_neutral"), TONE(0), {}},
        TextCase{"tone_aces", Text("filament.cg.tone_mapping", "aces"), TONE(1), {}},
        TextCase{"tone_aces_legacy", Text("filament.cg.tone_mapping", "aces_legacy"), TONE(2), {}},
        TextCase{"tone_filmic", Text("filament.cg.tone_mapping", "filmic"), TONE(3), {}},
        TextCase{"tone_linear", Text("filament.cg.tone_mapping", "linear"), TONE(4), {}},
        TextCase{"tone_upper_case",
                 Text("filament.cg.tone_mapping", "ACES"),
                 TONE(0),
                 {Warning("Unknown tone mapper type: ACES")}},
        TextCase{"output_linear",
                 Text("filament.cg.output_color_space", "linear"),
                 FIELD(color_grading.output_srgb == 0),
                 {}},
        TextCase{"output_srgb",
                 Text("filament.cg.output_color_space", "srgb"),
                 FIELD(color_grading.output_srgb == 1),
                 {}},
        TextCase{"output_unknown",
                 Text("filament.cg.output_color_space", "rec2020"),
                 FIELD(color_grading.output_srgb == 1),
                 {Warning("Unknown output color space: rec2020")}},
        TextCase{"shadows_pcf", Text("filament.shadows.type", "pcf"), SHADOW(PCF), {}},
        TextCase{"shadows_vsm", Text("filament.shadows.type", "vsm"), SHADOW(VSM), {}},
        TextCase{"shadows_pcss", Text("filament.shadows.type", "pcss"), SHADOW(PCSS), {}},
        TextCase{"shadows_soft",
                 Text("filament.shadows.type", "soft"),
                 SHADOW(PCF),
                 {Warning("Unknown shadow type: soft")}},
        TextCase{"shadows_empty",
                 Text("filament.shadows.type", ""),
                 SHADOW(PCF),
                 {Warning("Unknown shadow type: ")}},
        TextCase{"base_color_linear",
                 Text("filament.material.base_color_type", "linear"),
                 FIELD(base_color_type == 1),
                 {}},
        TextCase{"base_color_srgb",
                 Text("filament.material.base_color_type", "srgb"),
                 FIELD(base_color_type == 0),
                 {}},
        TextCase{"base_color_unknown",
                 Text("filament.material.base_color_type", "Linear"),
                 FIELD(base_color_type == 0),
                 {Warning("Unknown color type: Linear")}},
        TextCase{"ao_quality_low",
                 Text("filament.ao.quality", "low"),
                 FIELD(ambient_occlusion.quality == 0),
                 {}},
        TextCase{"ao_quality_unknown",
                 Text("filament.ao.quality", "best"),
                 FIELD(ambient_occlusion.quality == 1),
                 {Warning("Unknown quality level: best")}},
        TextCase{"ao_low_pass_high",
                 Text("filament.ao.low_pass_filter", "high"),
                 FIELD(ambient_occlusion.low_pass_filter == 2),
                 {}},
        TextCase{"ao_low_pass_unknown",
                 Text("filament.ao.low_pass_filter", "Ultra"),
                 FIELD(ambient_occlusion.low_pass_filter == 1),
                 {Warning("Unknown quality level: Ultra")}},
        TextCase{"ao_upsampling_medium",
                 Text("filament.ao.upsampling", "medium"),
                 FIELD(ambient_occlusion.upsampling == 1),
                 {}},
        TextCase{"ao_upsampling_unknown",
                 Text("filament.ao.upsampling", "x"),
                 FIELD(ambient_occlusion.upsampling == 1),
                 {Warning("Unknown quality level: x")}},
        TextCase{"bloom_quality_ultra",
                 Text("filament.bloom.quality", "ultra"),
                 FIELD(bloom.quality == 3),
                 {}},
        TextCase{"bloom_quality_unknown",
                 Text("filament.bloom.quality", "max"),
                 FIELD(bloom.quality == 1),
                 {Warning("Unknown quality level: max")}}),
    [](const auto& info) { return info.param.name; });

#undef TONE
#undef SHADOW
#undef FIELD

TEST(SceneModelConfig, ColorGradingStartsFromTheStoredValues) {
  // The stored values differ from the initial ones in fields the model does not set, or sets
  // without effect. A field that was reset instead of kept would show up in the checks below.
  SceneColorGrading stored = InitialSceneColorGrading();
  stored.exposure = 2.0f;
  stored.night_adaptation = 0.5f;
  // Neither the starting value nor what an absent text gives, so the check further down can tell a
  // reset from a field that was never touched.
  stored.tone_mapper = kinevo::SCENE_TONE_MAPPER_FILMIC;
  stored.lut_quality = 3;
  stored.lut_dimension = 64;
  stored.gamut_mapping = true;

  const ModelPtr model = ModelWith({
      Num("filament.cg.contrast", {1.5}),
      Num("filament.cg.vibrance", {0.5}),
      Num("filament.cg.saturation", {0.25}),
      Num("filament.cg.temperature", {0.125}),
      Num("filament.cg.tint", {-0.125}),
      Num("filament.cg.slope", {2, 3, 4}),
      Num("filament.cg.offset", {0.1, 0.2, 0.3}),
      Num("filament.cg.power", {0.5, 0.5, 0.5}),
      Num("filament.cg.shadow_gamma", {1.5, 1.5, 1.5}),
      Num("filament.cg.mid_point", {0.25, 0.25, 0.25}),
      Num("filament.cg.highlight_scale", {3, 3, 3}),
      Num("filament.cg.shadows", {0.5, 0.5, 0.5, 0.75}),
      Num("filament.cg.midtones", {0.6, 0.6, 0.6, 0.25}),
      Num("filament.cg.highlights", {0.7, 0.7, 0.7, 0.5}),
      Num("filament.cg.tonal_ranges", {0, 0.25, 0.5, 1}),
      // The scene reads neither of these.
      Num("filament.cg.night_adaptation", {0.9}),
      Num("filament.cg.out_red", {0, 1, 0}),
  });
  ASSERT_TRUE(model);
  ReportCapture capture;
  const SceneColorGrading cg = Configure(model.get(), stored).color_grading;
  EXPECT_THAT(capture.Take(), IsEmpty());

  EXPECT_EQ(cg.exposure, 2.0f);  // kept
  // Stays at the stored 0.5 although the model offers 0.9. The same goes for out_red below, where
  // the model offers 0, 1, 0.
  EXPECT_EQ(cg.night_adaptation, 0.5f);
  EXPECT_THAT(cg.out_red, ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(cg.lut_quality, 3);
  EXPECT_EQ(cg.lut_dimension, 64);
  EXPECT_TRUE(cg.gamut_mapping);
  // Set on every call: absent texts give PBR neutral and sRGB, whatever was stored.
  EXPECT_EQ(cg.tone_mapper, kinevo::SCENE_TONE_MAPPER_PBR_NEUTRAL);
  EXPECT_EQ(cg.output_srgb, 1);

  EXPECT_EQ(cg.contrast, 1.5f);
  EXPECT_EQ(cg.vibrance, 0.5f);
  EXPECT_EQ(cg.saturation, 0.25f);
  EXPECT_EQ(cg.temperature, 0.125f);
  EXPECT_EQ(cg.tint, -0.125f);
  EXPECT_THAT(cg.slope, ElementsAre(2.0f, 3.0f, 4.0f));
  // The doubles 0.1, 0.2 and 0.3 are narrowed to single precision, and ElementsAre compares
  // exactly, so each has to become the very float its literal stands for.
  EXPECT_THAT(cg.offset, ElementsAre(0.1f, 0.2f, 0.3f));
  EXPECT_THAT(cg.power, ElementsAre(0.5f, 0.5f, 0.5f));
  EXPECT_THAT(cg.shadow_gamma, ElementsAre(1.5f, 1.5f, 1.5f));
  EXPECT_THAT(cg.mid_point, ElementsAre(0.25f, 0.25f, 0.25f));
  EXPECT_THAT(cg.highlight_scale, ElementsAre(3.0f, 3.0f, 3.0f));
  // The fourth component comes from the model as well, replacing the starting 1 with 0.75.
  EXPECT_THAT(cg.shadows, ElementsAre(0.5f, 0.5f, 0.5f, 0.75f));
  EXPECT_THAT(cg.midtones, ElementsAre(0.6f, 0.6f, 0.6f, 0.25f));
  EXPECT_THAT(cg.highlights, ElementsAre(0.7f, 0.7f, 0.7f, 0.5f));
  EXPECT_THAT(cg.tonal_ranges, ElementsAre(0.0f, 0.25f, 0.5f, 1.0f));
}

// Values last from one model to the next only because the caller passes the previous grading back
// in. Exposure 1.5 survives, as the second model does not mention it; contrast goes from 2 to 0.5;
// and the tone mapper drops from "aces" to PBR neutral, since texts are not carried over.
TEST(SceneModelConfig, SecondModelKeepsWhatTheFirstSetUnlessItSetsItAgain) {
  const ModelPtr first =
      ModelWith({Num("filament.cg.exposure", {1.5}), Num("filament.cg.contrast", {2}),
                 Text("filament.cg.tone_mapping", "aces")});
  const ModelPtr second = ModelWith({Num("filament.cg.contrast", {0.5})});
  ASSERT_TRUE(first && second);
  const SceneColorGrading after_first = Configure(first.get()).color_grading;
  const SceneColorGrading after_second = Configure(second.get(), after_first).color_grading;
  EXPECT_EQ(after_second.exposure, 1.5f);
  EXPECT_EQ(after_second.contrast, 0.5f);
  EXPECT_EQ(after_second.tone_mapper, kinevo::SCENE_TONE_MAPPER_PBR_NEUTRAL);
}

// A vector must have exactly the expected number of values. Four for slope are not cut down to
// three, and three for highlights are not padded to four; each gives an error and leaves the whole
// vector as it was.
TEST(SceneModelConfig, WrongSizedVectorsAreReportedAndKeepTheStoredValue) {
  const ModelPtr model =
      ModelWith({Num("filament.cg.slope", {2, 2, 2, 2}),
                 Num("filament.cg.highlights", {0.5, 0.5, 0.5}), Num("filament.cg.exposure", {1})});
  ASSERT_TRUE(model);
  ReportCapture capture;
  const SceneColorGrading cg = Configure(model.get()).color_grading;
  EXPECT_THAT(capture.Take(),
              ElementsAre(Error("Invalid numeric size."), Error("Invalid numeric size.")));
  EXPECT_THAT(cg.slope, ElementsAre(1.0f, 1.0f, 1.0f));
  EXPECT_THAT(cg.highlights, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
  // The setting with the right size is still applied, so a size error affects only its own field.
  EXPECT_EQ(cg.exposure, 1.0f);
}

// Zero is false and any other number is true, without a range check. NaN counts as true because it
// is not equal to 0. An element with no values is treated as absent, which leaves the default of
// true.
TEST(SceneModelConfig, AmbientOcclusionEnabledIsABool) {
  struct Case {
    std::vector<double> value;
    bool enabled;
  };
  for (const Case& c : {Case{{0}, false}, Case{{1}, true}, Case{{2}, true}, Case{{7}, true},
                        Case{{kConfigNaN}, true}, Case{{}, true}}) {
    const ModelPtr model =
        ModelWith({Num("filament.ao.enabled", c.value), Num("filament.ao.bent_normals", {1}),
                   Num("filament.ao.ssct", {0})});
    ASSERT_TRUE(model);
    ReportCapture capture;
    const SceneModelConfig config = Configure(model.get());
    EXPECT_THAT(capture.Take(), IsEmpty());  // no range to refuse here
    EXPECT_EQ(config.ambient_occlusion.enabled, c.enabled);
    EXPECT_TRUE(config.ambient_occlusion.bent_normals);
    // Set to 0, this holds false, where a model without the setting leaves it empty.
    EXPECT_THAT(config.ambient_occlusion.ssct_enabled, Optional(false));
  }
}

// Each optional field that the model sets has to hold its value. The Optional matcher fails both
// when the field is empty and when the value is wrong, so one check covers both.
TEST(SceneModelConfig, FogBloomAndVignetteCarryWhatTheModelSets) {
  const ModelPtr model = ModelWith({
      Num("filament.fog.enabled", {1}),
      Num("filament.fog.color", {0.5, 0.25, 0.75}),
      Num("filament.fog.distance", {2}),
      Num("filament.fog.density", {0.5}),
      Num("filament.fog.cut_off_distance", {100}),
      Num("filament.fog.maximum_opacity", {0.75}),
      Num("filament.fog.height", {1.5}),
      Num("filament.fog.height_falloff", {0.25}),
      Num("filament.bloom.enabled", {1}),
      Num("filament.bloom.strength", {0.5}),
      Num("filament.bloom.levels", {9.7}),
      Num("filament.vignette.enabled", {1}),
      Num("filament.vignette.midpoint", {0.25}),
      // Not read by the scene.
      Num("filament.vignette.roundness", {1}),
      Num("filament.bloom.lens_flare", {1}),
  });
  ASSERT_TRUE(model);
  ReportCapture capture;
  const SceneModelConfig c = Configure(model.get());
  EXPECT_THAT(capture.Take(), IsEmpty());
  EXPECT_THAT(c.fog.enabled, Optional(true));
  // Stops the test if there is no colour, because the next line dereferences the optional.
  ASSERT_TRUE(c.fog.color);
  EXPECT_THAT(*c.fog.color, ElementsAre(0.5f, 0.25f, 0.75f));
  EXPECT_THAT(c.fog.distance, Optional(2.0f));
  EXPECT_THAT(c.fog.density, Optional(0.5f));
  EXPECT_THAT(c.fog.cut_off_distance, Optional(100.0f));
  EXPECT_THAT(c.fog.maximum_opacity, Optional(0.75f));
  EXPECT_THAT(c.fog.height, Optional(1.5f));
  EXPECT_THAT(c.fog.height_falloff, Optional(0.25f));
  EXPECT_THAT(c.bloom.enabled, Optional(true));
  EXPECT_THAT(c.bloom.strength, Optional(0.5f));
  // The fraction is dropped, not rounded: 9.7 gives 9, where rounding would give 10.
  EXPECT_THAT(c.bloom.levels, Optional(9));
  EXPECT_THAT(c.vignette.enabled, Optional(true));
  EXPECT_THAT(c.vignette.mid_point, Optional(0.25f));
}

// The fraction goes first and the range 0 to 255 is checked on what is left, so 255.9 is accepted
// as 255 while 256 is refused. Without the check, a plain conversion to a byte would wrap 300 to
// 44, 256 to 0 and -1 to 255.
TEST(SceneModelConfig, BloomLevelsThatDoNotFitTheByteAreRefused) {
  struct Case {
    double levels;
    // An empty optional means the level is refused and stays unset, which is different from the
    // valid level 0 in the first case.
    std::optional<uint8_t> expected;
    // Null means that no report at all is expected.
    const char* warning;
  };
  for (const Case& c :
       {Case{0, 0, nullptr}, Case{255, 255, nullptr}, Case{255.9, 255, nullptr},
        Case{300, std::nullopt, "Invalid value for filament.bloom.levels: 300"},
        Case{256, std::nullopt, "Invalid value for filament.bloom.levels: 256"},
        Case{-1, std::nullopt, "Invalid value for filament.bloom.levels: -1"},
        Case{kConfigNaN, std::nullopt, "Invalid value for filament.bloom.levels: nan"}}) {
    const ModelPtr model = ModelWith({Num("filament.bloom.levels", {c.levels})});
    ASSERT_TRUE(model);
    ReportCapture capture;
    const SceneModelConfig config = Configure(model.get());
    const std::vector<Report> reports = capture.Take();
    EXPECT_EQ(config.bloom.levels, c.expected) << c.levels;
    if (c.warning) {
      EXPECT_THAT(reports, ElementsAre(Warning(c.warning)));
    } else {
      EXPECT_THAT(reports, IsEmpty());
    }
  }
}

// The bad settings are listed in the reverse of the order in which their reports are expected.
// Reports that followed the model's own order would therefore fail, which shows that the order
// comes from the steps of the computation.
TEST(SceneModelConfig, ReportsComeInStepOrderAndDoNotStopTheOthers) {
  const ModelPtr model = ModelWith({
      Text("filament.material.base_color_type", "cmyk"),
      Num("filament.bloom.levels", {1000}),
      Text("filament.shadows.type", "hard"),
      Text("filament.ao.upsampling", "u"),
      Text("filament.ao.low_pass_filter", "l"),
      Text("filament.ao.quality", "q"),
      Text("filament.cg.output_color_space", "p3"),
      Text("filament.cg.tone_mapping", "agx"),
      Num("filament.cg.tonal_ranges", {1}),
      Num("filament.fog.density", {0.5}),
  });
  ASSERT_TRUE(model);
  ReportCapture capture;
  const SceneModelConfig c = Configure(model.get());
  // ElementsAre needs exactly these nine reports in this order, so a missing, repeated or extra
  // one fails as well. Any change to the order of the steps has to be made here too.
  EXPECT_THAT(capture.Take(),
              ElementsAre(Error("Invalid numeric size."), Warning("Unknown tone mapper type: agx"),
                          Warning("Unknown output color space: p3"),
                          Warning("Unknown quality level: q"), Warning("Unknown quality level: l"),
                          Warning("Unknown quality level: u"), Warning("Unknown shadow type: hard"),
                          Warning("Invalid value for filament.bloom.levels: 1000"),
                          Warning("Unknown color type: cmyk")));
  // The one valid setting still takes effect among nine refused ones.
  EXPECT_THAT(c.fog.density, Optional(0.5f));
}

}  // namespace
