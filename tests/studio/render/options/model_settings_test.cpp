// Reading custom settings from a model: values that are not there are never read, quality texts
// and single-precision rounding.
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/options/model_settings.h"
#include "studio/render/options/quality_text.h"
#include "tests/studio/render/options/model_fixture.h"

namespace {

using kinevo::ModelSettings;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr double kSettingNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ModelSettings, ElementWithoutValuesIsAbsentNotItsNeighbour) {
  // The emptied element keeps its address, which is where its neighbour's values start.
  const ModelPtr model =
      ModelWith({Num("filament.fog.density", {5}), Num("filament.fog.color", {1, 2, 3}),
                 Num("filament.bloom.levels", {7})});
  ASSERT_TRUE(model);
  EmptyNumeric(model.get(), "filament.fog.density");
  EmptyNumeric(model.get(), "filament.fog.color");
  const ModelSettings s(model.get());

  ReportCapture capture;
  EXPECT_EQ(s.Float("filament.fog.density"), std::nullopt);
  EXPECT_EQ(s.Bool("filament.fog.density"), std::nullopt);
  EXPECT_EQ(s.Integer("filament.fog.density", 0, 100), std::nullopt);
  EXPECT_EQ(s.Vec3("filament.fog.color"), std::nullopt);
  EXPECT_EQ(s.Vec4("filament.fog.color"), std::nullopt);
  EXPECT_THAT(capture.Take(), IsEmpty());  // absent, so no size error either
  EXPECT_THAT(s.Integer("filament.bloom.levels", 0, 100), Optional(7));
}

// An integer setting out of its range is named in its warning as written: by the shortest digits
// that read back as the same number, never rounded to six digits, placed as a model file writes
// them: positionally while the decimal exponent is from -4 to 15, with no ".0" after a whole
// number, in scientific notation past either end; every NaN as "nan". The range starts at 1 so that
// the values that truncate to 0 (0.0001, -0, the denormals) are out of it too.
TEST(ModelSettings, AnIntegerOutOfRangeIsNamedAsWritten) {
  const struct {
    double value;
    const char* named;
  } cases[] = {
      {256, "256"},
      {1234567, "1234567"},
      {1000255.75, "1000255.75"},
      {-1.000001, "-1.000001"},
      {1e12, "1000000000000"},
      {256.0000001, "256.0000001"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {kSettingNaN, "nan"},
      {std::copysign(kSettingNaN, -1.0), "nan"},
      // Where the exponent goes.
      {100000, "100000"},
      {-100000, "-100000"},
      {2048.5, "2048.5"},
      {1234567890123456.8, "1234567890123456.8"},
      {9999999999999998, "9999999999999998"},
      {1e16, "1e+16"},
      {-1.5e16, "-1.5e+16"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {-0.0001, "-0.0001"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e-5, "1e-05"},
      {9.99e-5, "9.99e-05"},
      {-2.5e-7, "-2.5e-07"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MAX, "-1.7976931348623157e+308"},
      {DBL_MIN, "2.2250738585072014e-308"},
      {std::nextafter(DBL_MIN, 0.0), "2.225073858507201e-308"},  // the largest denormal
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
  };
  for (const auto& c : cases) {
    const ModelPtr model = ModelWith({Num("filament.bloom.levels", {c.value})});
    ASSERT_TRUE(model);
    ReportCapture capture;
    const std::optional<int32_t> levels =
        ModelSettings(model.get()).Integer("filament.bloom.levels", 1, 255);
    EXPECT_EQ(levels, std::nullopt) << c.named;
    EXPECT_THAT(
        capture.Take(),
        ElementsAre(Warning(std::string("Invalid value for filament.bloom.levels: ") + c.named)));
  }
}

TEST(ModelSettings, ElementsOutsideTheModelArraysAreAbsent) {
  const ModelPtr model =
      ModelWith({Num("filament.fog.density", {5}), Text("filament.shadows.type", "vsm")});
  ASSERT_TRUE(model);
  const ModelSettings s(model.get());
  EXPECT_THAT(s.Float("filament.fog.density"), Optional(5.0f));
  EXPECT_THAT(s.Text("filament.shadows.type"), Optional(std::string_view("vsm")));

  model->numeric_size[0] = model->nnumericdata + 1;
  model->text_adr[0] = model->ntextdata;
  EXPECT_EQ(s.Float("filament.fog.density"), std::nullopt);
  EXPECT_EQ(s.Text("filament.shadows.type"), std::nullopt);
  model->numeric_adr[0] = -1;
  model->numeric_size[0] = 1;
  model->text_adr[0] = -1;
  EXPECT_EQ(s.Float("filament.fog.density"), std::nullopt);
  EXPECT_EQ(s.Text("filament.shadows.type"), std::nullopt);
}

TEST(ModelSettings, TextStopsAtItsElementsEnd) {
  const ModelPtr model =
      ModelWith({Text("filament.shadows.type", "pcss"), Text("filament.cg.tone_mapping", "aces")});
  ASSERT_TRUE(model);
  // Without its terminator the first text must not run on into the second.
  const int id = kv_name2id(model.get(), kvOBJ_TEXT, "filament.shadows.type");
  model->text_data[model->text_adr[id] + model->text_size[id] - 1] = 'x';
  EXPECT_THAT(ModelSettings(model.get()).Text("filament.shadows.type"),
              Optional(std::string_view("pcssx")));
}

TEST(ModelSettings, SinglePrecisionRounding) {
  EXPECT_EQ(kinevo::ToSinglePrecision(0.1), 0.1f);
  EXPECT_EQ(kinevo::ToSinglePrecision(FLT_MAX), FLT_MAX);
  EXPECT_EQ(kinevo::ToSinglePrecision(-static_cast<double>(FLT_MAX)), -FLT_MAX);
  // Just below half an ulp above FLT_MAX still rounds down; from half an ulp on it overflows.
  EXPECT_EQ(kinevo::ToSinglePrecision(0x1.fffffefffffffp127), FLT_MAX);
  EXPECT_EQ(kinevo::ToSinglePrecision(0x1.ffffffp127), std::numeric_limits<float>::infinity());
  EXPECT_EQ(kinevo::ToSinglePrecision(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(kinevo::ToSinglePrecision(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(kinevo::ToSinglePrecision(kSettingNaN)));
}

TEST(QualityText, WholeLowerCaseSpellingsOnly) {
  EXPECT_THAT(kinevo::ParseQualityText("low"), Optional(QUALITY_LOW));
  EXPECT_THAT(kinevo::ParseQualityText("medium"), Optional(QUALITY_MEDIUM));
  EXPECT_THAT(kinevo::ParseQualityText("high"), Optional(QUALITY_HIGH));
  EXPECT_THAT(kinevo::ParseQualityText("ultra"), Optional(QUALITY_ULTRA));
  for (const char* text : {"Low", "ULTRA", "", "high ", "med"}) {
    EXPECT_EQ(kinevo::ParseQualityText(text), std::nullopt) << text;
  }

  ReportCapture capture;
  EXPECT_EQ(kinevo::ParseQualityTextOrWarn("high"), 2);
  EXPECT_THAT(capture.Take(), IsEmpty());
  EXPECT_EQ(kinevo::ParseQualityTextOrWarn("High"), 1);
  EXPECT_THAT(capture.Take(), ElementsAre(Warning("Unknown quality level: High")));
}

}  // namespace
