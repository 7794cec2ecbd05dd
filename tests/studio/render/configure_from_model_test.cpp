// SceneView::ConfigureFromModel on the NOOP back end: what reaches the main view, the haze, the
// colour grading and the material-instance cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filament/View.h>

#include "tests/studio/render/options/model_fixture.h"
#include "tests/studio/render/scene_fixture.h"
#include "studio/render/builtin_mesh_set.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/renderable.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_layers.h"
#include "studio/render/scene_view.h"

namespace {

using filament::View;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs ConfigureFromModel on a small model and reads back what arrived in the main view, the haze
// renderable, the colour grading and the material-instance cache. A test builds its model from a
// list of settings, may edit the model's visual fields directly, and then configures scene_. The
// scene keeps its state between calls, so tests that configure it more than once also show which
// values survive and which are set anew. Warnings are collected in errors_, and the tests compare
// the whole list, so an unexpected message fails them too.
class Configure : public NoopScene {
 protected:
  // Leaves the rest of the ModelSpec at its defaults, so the settings are all that tells one
  // test's model from another's.
  static ModelPtr ModelWith(std::vector<Setting> settings) {
    ModelSpec spec;
    spec.settings = std::move(settings);
    return MakeModel(spec);
  }
  // Borrows the library and cache of the inherited context_, which as a base member is constructed
  // before the scene and destroyed after it.
  kinevo::SceneView scene_{context_.library(), context_.cache()};
};

TEST_F(Configure, ModelWithoutSettingsGetsTheDefaultsOfEachStep) {
  ModelPtr model = ModelWith({});
  model->vis.quality.offsamples = 4;
  model->vis.quality.numstacks = 5;
  // Below the haze's minimum of 3 slices, so the resolution expected further down is (5, 3, 3) and
  // not (5, 1, 3).
  model->vis.quality.numslices = 1;
  model->vis.quality.numquads = 3;
  model->vis.map.haze = 2.5f;
  const float haze_color[4] = {0.1f, 0.2f, 0.3f, 1};
  std::copy(haze_color, haze_color + 4, model->vis.rgba.haze);
  scene_.ConfigureFromModel(model.get());

  const View* view = scene_.main_view();
  EXPECT_EQ(view->getSampleCount(), 4);
  EXPECT_THAT(scene_.haze_resolution(), ElementsAre(5, 3, 3));
  kinevo::Renderable* haze = scene_.haze();
  // Compares mesh identity, not shape: it holds because the library hands out the same set when
  // asked again for the same counts.
  EXPECT_EQ(haze->parts()[0].mesh, context_.library()->GetBuiltinMeshes(5, 3, 3)->mesh(kinevo::BuiltinMesh::HAZE));
  EXPECT_EQ(haze->geom_type(), kvGEOM_NONE);
  // The map.haze of 2.5 set above arrives as a ratio of 1.
  EXPECT_FLOAT_EQ(haze->material().haze_ratio, 1.0f);
  EXPECT_THAT(haze->material().color, ElementsAre(0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_EQ(haze->layer_mask(), kinevo::kHazeLayer);
  // A colour grading is made even when the model has no setting for it.
  EXPECT_NE(scene_.color_grading(), nullptr);
  EXPECT_EQ(scene_.color_grading_state().tone_mapper, kinevo::SCENE_TONE_MAPPER_PBR_NEUTRAL);
  const auto& ao = view->getAmbientOcclusionOptions();
  EXPECT_TRUE(ao.enabled);
  EXPECT_EQ(ao.quality, View::QualityLevel::ULTRA);
  EXPECT_EQ(ao.lowPassFilter, View::QualityLevel::ULTRA);
  EXPECT_EQ(ao.upsampling, View::QualityLevel::ULTRA);
  EXPECT_EQ(context_.cache()->base_color_type(), 0);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(Configure, ViewOptionsTakeTheModelsValues) {
  // Several values differ from the defaults seen in the test above, so a setting that was ignored
  // would show: occlusion is on there and off here, its quality is ULTRA there and LOW here, and
  // the base colour type is 0 there and 1 here.
  ModelPtr model = ModelWith({
      Num("filament.ao.enabled", {0}), Num("filament.ao.ssct", {1}),
      Text("filament.ao.quality", "low"), Text("filament.shadows.type", "vsm"),
      Num("filament.fog.enabled", {1}), Num("filament.fog.color", {0.5, 0.25, 0.125}),
      Num("filament.fog.density", {0.3}), Num("filament.fog.height_falloff", {2}),
      Num("filament.bloom.enabled", {1}), Num("filament.bloom.strength", {0.4}),
      Num("filament.bloom.levels", {9}), Num("filament.vignette.enabled", {1}),
      Num("filament.vignette.midpoint", {0.7}), Text("filament.material.base_color_type", "linear"),
  });
  scene_.ConfigureFromModel(model.get());
  const View* view = scene_.main_view();
  const auto& ao = view->getAmbientOcclusionOptions();
  EXPECT_FALSE(ao.enabled);
  EXPECT_TRUE(ao.ssct.enabled);
  EXPECT_EQ(ao.quality, View::QualityLevel::LOW);
  EXPECT_EQ(scene_.shadow_type(), kinevo::SceneShadowType::VSM);
  const auto fog = view->getFogOptions();
  EXPECT_TRUE(fog.enabled);
  // The three components are all different, so reading r and b is enough to catch a reversed
  // order.
  EXPECT_FLOAT_EQ(fog.color.r, 0.5f);
  EXPECT_FLOAT_EQ(fog.color.b, 0.125f);
  EXPECT_FLOAT_EQ(fog.density, 0.3f);
  EXPECT_FLOAT_EQ(fog.heightFalloff, 2);
  const auto bloom = view->getBloomOptions();
  EXPECT_TRUE(bloom.enabled);
  EXPECT_FLOAT_EQ(bloom.strength, 0.4f);
  EXPECT_EQ(bloom.levels, 9);
  const auto vignette = view->getVignetteOptions();
  EXPECT_TRUE(vignette.enabled);
  EXPECT_FLOAT_EQ(vignette.midPoint, 0.7f);
  EXPECT_EQ(context_.cache()->base_color_type(), 1);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// PCSS is not in this Filament: PCF stands in. Unknown texts warn and take the fallback.
TEST_F(Configure, ShadowTypeFallsBackToPcf) {
  // VSM comes first so that the PCF seen afterwards must have been set by the second call and
  // cannot be left over from the start. The same is done again before the unknown text.
  scene_.ConfigureFromModel(ModelWith({Text("filament.shadows.type", "vsm")}).get());
  scene_.ConfigureFromModel(ModelWith({Text("filament.shadows.type", "pcss")}).get());
  EXPECT_EQ(scene_.shadow_type(), kinevo::SceneShadowType::PCF);
  scene_.ConfigureFromModel(ModelWith({Text("filament.shadows.type", "vsm")}).get());
  scene_.ConfigureFromModel(ModelWith({Text("filament.shadows.type", "soft")}).get());
  EXPECT_EQ(scene_.shadow_type(), kinevo::SceneShadowType::PCF);
  // The list holds one message for four calls: "pcss" falls back silently, and only "soft" is
  // reported.
  EXPECT_THAT(errors_.messages(), ElementsAre("Unknown shadow type: soft"));
}

TEST_F(Configure, SecondModelKeepsWhatTheFirstSetAndReplacesTheColorGrading) {
  scene_.ConfigureFromModel(ModelWith({Num("filament.cg.exposure", {1.5}),
                                       Text("filament.cg.tone_mapping", "filmic"),
                                       Num("filament.fog.density", {0.3})}).get());
  // Kept for its address alone; it is not dereferenced after the second call, which replaces the
  // object.
  const filament::ColorGrading* first = scene_.color_grading();
  EXPECT_EQ(scene_.main_view()->getColorGrading(), first);
  scene_.ConfigureFromModel(ModelWith({Num("filament.cg.contrast", {1.2})}).get());
  EXPECT_NE(scene_.color_grading(), first);
  // The view must be handed the new object as well, or it would go on pointing at the replaced
  // one.
  EXPECT_EQ(scene_.main_view()->getColorGrading(), scene_.color_grading());
  // The second model names only the contrast, so the exposure of 1.5 comes from the first. The
  // tone mapper does not carry over in this way: "filmic" gives way to the neutral default.
  EXPECT_FLOAT_EQ(scene_.color_grading_state().exposure, 1.5f);
  EXPECT_FLOAT_EQ(scene_.color_grading_state().contrast, 1.2f);
  EXPECT_EQ(scene_.color_grading_state().tone_mapper, kinevo::SCENE_TONE_MAPPER_PBR_NEUTRAL)
      << "the tone mapper is set on every call";
  EXPECT_FLOAT_EQ(scene_.main_view()->getFogOptions().density, 0.3f);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

}  // namespace
