// Model lights, decorations and the model scene on a real render context on Filament's NOOP
// back end: which lights are made and with what, what each update draws, and what the scene
// takes from the model.
#include "studio/scene/model_scene.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <filament/Engine.h>
#include <filament/LightManager.h>
#include <filament/Scene.h>
#include <filament/View.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/render_limits.h"
#include "studio/render/scene_view.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/test_assets.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;
using ::testing::Pointwise;
using testing::TestDataPtr;
using testing::TestModelPtr;

using Numerics = std::vector<std::pair<std::string, std::vector<double>>>;

// One light for LightModel. A test gives type and intensity, where 0 means the light has none of
// its own; colour defaults to white, and the texture id of -1 names no texture.
struct LightSpec {
  int type;
  float intensity;
  std::vector<float> color = {1, 1, 1};
  int texid = -1;
};

// A model with `lights` and the custom numerics `numerics`.
TestModelPtr LightModel(const std::vector<LightSpec>& lights, const Numerics& numerics = {}) {
  // The light count goes in through the callback, while the model is being made, so that the
  // per-light arrays filled below have an entry for each light.
  TestModelPtr m =
      testing::CustomModel(numerics, [&](kvModel& s) { s.nlight = int(lights.size()); });
  for (int i = 0; i < int(lights.size()); ++i) {
    m->light_type[i] = lights[i].type;
    m->light_intensity[i] = lights[i].intensity;
    m->light_texid[i] = lights[i].texid;
    // Each light starts switched on with range 10 and cutoff 45. Tests change these afterwards in
    // the model itself and call Update to see the change followed.
    m->light_active[i] = 1;
    m->light_range[i] = 10;
    m->light_cutoff[i] = 45;
    // Three values are copied whatever the vector's length, so a spec's colour needs at least
    // three.
    std::copy_n(lights[i].color.begin(), 3, m->light_diffuse + 3 * i);
  }
  return m;
}

// The colour the light ended up with, which can differ from the model's diffuse colour: a light
// without its own intensity has it scaled up until the largest channel is 1.
std::vector<float> Color(const Light* light) {
  return {light->params().color, light->params().color + 3};
}

// The side of the map that the engine makes for a punctual light's shadows.
uint32_t EngineMapSize(const Light* light) {
  // Asks the engine's light manager rather than the light's params, so a test can tell a size that
  // was only noted in the params from one that reached the engine.
  filament::LightManager& lights = light->engine()->getLightManager();
  return lights.getShadowOptions(lights.getInstance(light->entity())).mapSize;
}

// The engine's own shadow map side, which a light of size 0 gets.
const uint32_t kEngineDefaultMapSize = filament::LightManager::ShadowOptions{}.mapSize;

// Shared base of the light, model scene and decoration tests. Members are built in the order they
// are declared and destroyed in reverse, so the order matters: the scene uses the context's
// library and cache and has to go before the context does.
class SceneTest : public ::testing::Test {
 protected:
  // Lights of the scene other than its own headlight.
  size_t SceneLights() const {
    // count() gives 1 or 0, so the sum holds whether or not the headlight is in the scene at that
    // moment.
    return scene_.lights().size() - scene_.lights().count(scene_.headlight());
  }
  // The haze is the scene's own renderable, not one taken from the model, so it is left out of the
  // count in the same way.
  size_t SceneRenderables() const {
    return scene_.renderables().size() - scene_.renderables().count(scene_.haze());
  }

  // The provider comes first: the context's library reads its packages when it is built.
  bool assets_ = (TestAssets::Use(), true);
  // Declared before the context so that it already exists when the context is built.
  ErrorCapture errors_;
  // With the NOOP back end the engine keeps its lights, views and renderables, which can be
  // queried, but no pixels are produced; the tests therefore check state and not images.
  RenderContext context_{kvrfContextConfig_{}, filament::backend::Backend::NOOP};
  SceneView scene_{context_.library(), context_.cache()};
};

// ---- lights ----

using ModelLightsTest = SceneTest;

// Runs once with the built-in environment intensity of 5000 and once with a custom numeric. The
// numeric holds two numbers and the first, 700, is the intensity expected.
TEST_F(ModelLightsTest, AModelWithoutLightsGetsTheFallbacks) {
  struct Case {
    Numerics numerics;
    float environment;
  };
  const Case cases[] = {{{}, 5000},
                        {{{"filament.fallback.environment_light_intensity", {700, 1}}}, 700}};
  for (const auto& [numerics, environment] : cases) {
    TestModelPtr m = LightModel({}, numerics);
    ModelResources resources(m.get(), &context_);
    {
      // The inner scope ends the lights while the model, the resources and the scene are still
      // alive, so that the count after it shows what the destructor did.
      ModelLights lights(&scene_, &resources);
      ASSERT_NE(lights.fallback_directional_light(), nullptr);
      // The fallback directional light is made dark. The 40000 is reported separately, through
      // head_light_intensity_in_effect().
      EXPECT_EQ(lights.fallback_directional_light()->params().intensity, 0);
      EXPECT_FALSE(lights.fallback_directional_light()->params().cast_shadow);
      ASSERT_NE(lights.environment_light(), nullptr);
      EXPECT_TRUE(lights.environment_light()->is_image());
      EXPECT_EQ(lights.environment_light()->params().intensity, environment);
      ASSERT_NE(lights.environment_texture(), nullptr);
      EXPECT_EQ(lights.environment_light()->params().texture, lights.environment_texture());
      EXPECT_TRUE(lights.environment_texture()->has_spherical_harmonics);
      EXPECT_EQ(lights.head_light_intensity_in_effect(), 40000);
      EXPECT_EQ(lights.per_light_intensity(), 0);
      // The two lights are the fallback directional one and the environment light, since the model
      // brings none.
      EXPECT_EQ(SceneLights(), 2u);
      EXPECT_EQ(lights.environment_light()->scene(), scene_.engine_scene());
    }
    EXPECT_EQ(SceneLights(), 0u) << "the destructor takes every light out";
    context_.Flush();
  }
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The numbers agree with 80000 split evenly over the lights without intensity: 80000 / 2 = 40000
// each. Light 0's largest channel is 0.5, so its colour is divided by 0.5, giving (1, 0.5, 0), and
// its intensity is multiplied by it, giving 20000. A black light has no channel to divide by and
// keeps both its colour and the full 40000.
TEST_F(ModelLightsTest, LightsWithoutIntensityShareTheSceneIntensity) {
  TestModelPtr m =
      LightModel({{kvLIGHT_POINT, 0, {0.5f, 0.25f, 0}}, {kvLIGHT_POINT, 0, {0, 0, 0}}});
  ModelResources resources(m.get(), &context_);
  ModelLights lights(&scene_, &resources);
  EXPECT_EQ(lights.per_light_intensity(), 40000);
  EXPECT_THAT(Color(lights.GetLight(0)), ElementsAre(1, 0.5f, 0));
  EXPECT_EQ(lights.GetLight(0)->params().intensity, 20000);
  EXPECT_THAT(Color(lights.GetLight(1)), ElementsAre(0, 0, 0));
  EXPECT_EQ(lights.GetLight(1)->params().intensity, 40000);
  // Indices just past either end of the model's two lights give null.
  EXPECT_EQ(lights.GetLight(2), nullptr);
  EXPECT_EQ(lights.GetLight(-1), nullptr);
  // Each step re-decides: with the model's own intensity the share no longer applies.
  TestDataPtr d = testing::MakeData(m.get());
  lights.Update(d.get());
  EXPECT_EQ(lights.GetLight(0)->params().intensity, 20000);
  // Written into the model after the lights were made. Update reads it again, so intensity 3 is
  // taken as it stands and the colour goes back to the model's unscaled (0.5, 0.25, 0).
  m->light_intensity[0] = 3;
  lights.Update(d.get());
  EXPECT_EQ(lights.GetLight(0)->params().intensity, 3);
  EXPECT_THAT(Color(lights.GetLight(0)), ElementsAre(0.5f, 0.25f, 0));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The two blocks show that the fallbacks are decided separately: a light with its own intensity
// removes the directional one, and an image light removes the environment one.
TEST_F(ModelLightsTest, OwnIntensitiesOrAnImageLightChangeTheFallbacks) {
  // Without the asset, any attempt to read it would be reported.
  TestAssets::Missing().insert("ibl.ktx");
  {
    TestModelPtr m = LightModel({{kvLIGHT_DIRECTIONAL, 3}});
    ModelResources resources(m.get(), &context_);
    ModelLights lights(&scene_, &resources);
    EXPECT_EQ(lights.fallback_directional_light(), nullptr);
    ASSERT_NE(lights.environment_light(), nullptr);
    // Here the environment light is a plain one of intensity 10 without a texture, which is why
    // the missing ibl.ktx goes unreported.
    EXPECT_EQ(lights.environment_light()->params().intensity, 10);
    EXPECT_EQ(lights.environment_light()->params().texture, nullptr);
    EXPECT_EQ(lights.environment_texture(), nullptr);
    EXPECT_EQ(lights.head_light_intensity_in_effect(), 0);
  }
  {
    // Texture id 7 is outside the model. The image light is still made, without a texture, and
    // still counts as the model's own environment.
    TestModelPtr m = LightModel({{kvLIGHT_IMAGE, 5, {1, 1, 1}, 7}});
    ModelResources resources(m.get(), &context_);
    ModelLights lights(&scene_, &resources);
    EXPECT_EQ(lights.environment_light(), nullptr);
    EXPECT_NE(lights.fallback_directional_light(), nullptr);
    EXPECT_EQ(lights.GetLight(0)->params().texture, nullptr) << "texture id outside the model";
  }
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelLightsTest, AMissingOrUnreadableEnvironmentLeavesWorkingLights) {
  for (bool unreadable : {false, true}) {
    // Set up anew on each turn: the second turn expects the read failure, so the entry that the
    // first turn put into Missing() has to be gone by then.
    TestAssets::Use();
    (unreadable ? TestAssets::Unreadable() : TestAssets::Missing()).insert("ibl.ktx");
    errors_.Clear();
    TestModelPtr m = LightModel({{kvLIGHT_POINT, 0, {0, 0.5f, 0}}});
    ModelResources resources(m.get(), &context_);
    ModelLights lights(&scene_, &resources);
    EXPECT_THAT(errors_.messages(),
                ElementsAre(unreadable ? "Failed to read resource: filament:ibl.ktx"
                                       : "Failed to open resource: filament:ibl.ktx"));
    EXPECT_EQ(lights.environment_light(), nullptr);
    EXPECT_EQ(lights.environment_texture(), nullptr);
    EXPECT_NE(lights.fallback_directional_light(), nullptr);
    EXPECT_EQ(lights.head_light_intensity_in_effect(), 40000);
    // A single light takes the whole share: 80000 / 1, times its largest channel of 0.5, is 40000,
    // and its colour is scaled to (0, 1, 0). The loss of the environment does not change this.
    EXPECT_EQ(lights.GetLight(0)->params().intensity, 40000);
    EXPECT_THAT(Color(lights.GetLight(0)), ElementsAre(0, 1, 0));
  }
}

// Two sources give the size. When the lights are made, the setting wins over the quality's 512,
// and 4096.7 is truncated to 4096. Once the quality changes, Update takes the size from the
// quality for each of the three lights, the image light included.
TEST_F(ModelLightsTest, ShadowMapSizeFromTheSettingThenFromTheQuality) {
  TestModelPtr m = LightModel({{kvLIGHT_SPOT, 1}, {kvLIGHT_POINT, 1}, {kvLIGHT_IMAGE, 1}},
                              {{"filament.shadows.map_size", {4096.7}}});
  m->vis.quality.shadowsize = 512;
  ModelResources resources(m.get(), &context_);
  ModelLights lights(&scene_, &resources);
  EXPECT_EQ(lights.shadow_map_size(), 4096);
  EXPECT_EQ(lights.GetLight(0)->params().shadow_map_size, 4096);
  EXPECT_EQ(EngineMapSize(lights.GetLight(0)), 4096u);
  EXPECT_EQ(lights.GetLight(2)->params().shadow_map_size, 2048) << "image lights keep theirs";
  m->vis.quality.shadowsize = 1024;
  lights.Update(nullptr);  // no data: only the shadow quality is followed
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lights.GetLight(i)->params().shadow_map_size, 1024);
  EXPECT_EQ(EngineMapSize(lights.GetLight(1)), 1024u);
  // Sizes that come from the quality are held to 2048, so 8192 gives 2048, although the setting
  // could ask for 4096 above.
  m->vis.quality.shadowsize = 8192;
  lights.Update(nullptr);
  EXPECT_EQ(lights.shadow_map_size(), 2048);
  EXPECT_EQ(EngineMapSize(lights.GetLight(1)), 2048u);
  // A quality of 0 names no map: the engine's default one, as for a light made with size 0.
  m->vis.quality.shadowsize = 0;
  lights.Update(nullptr);
  // The params keep the 0 as given; only the engine's options show the default size that stands in
  // for it.
  EXPECT_EQ(lights.GetLight(1)->params().shadow_map_size, 0);
  EXPECT_EQ(EngineMapSize(lights.GetLight(1)), kEngineDefaultMapSize);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The setting, truncated, is taken from 0 (the engine's default map) to the driver's 2-D texture
// limit, as the Python calls take a size; past either end the nearer one, with a warning naming
// the value as written (the shortest text that reads back as it, positional from 1e-4 up to
// 1e16, scientific past that, and a whole number without ".0"). NaN names no size: the
// quality's, with a warning naming it "nan", whatever its sign bit.
TEST_F(ModelLightsTest, TheShadowMapSettingIsBoundedByTheTextureLimitWithAWarning) {
  // The sizes and warning texts in the table are written for a limit of 16384. The limit belongs
  // to the process, so a lower one noted earlier would change them.
  ASSERT_EQ(MaxTextureSide(), 16384) << "no driver has lowered the limit in this process";
  struct Case {
    double value;
    int32_t size;
    const char* warning;
  };
  // The value is truncated before it is compared with the bounds. So -0.5 becomes 0 and 16384.9
  // becomes 16384 without a warning, while 16385.25 becomes 16385 and is too large. The warning
  // still shows the value as written, 16385.25. A null warning means that nothing may be reported.
  const Case cases[] = {
      {0.7, 0, nullptr},
      {-0.5, 0, nullptr},
      {8193, 8193, nullptr},
      {16384.9, 16384, nullptr},
      {16385, 16384,
       "filament.shadows.map_size 16385 is larger than the largest shadow map, 16384 pixels a "
       "side; using 16384."},
      {1e12, 16384,
       "filament.shadows.map_size 1000000000000 is larger than the largest shadow map, 16384 "
       "pixels a side; using 16384."},
      {100000, 16384,
       "filament.shadows.map_size 100000 is larger than the largest shadow map, 16384 pixels a "
       "side; using 16384."},
      {1e16, 16384,
       "filament.shadows.map_size 1e+16 is larger than the largest shadow map, 16384 pixels a "
       "side; using 16384."},
      {-DBL_MAX, 0,
       "filament.shadows.map_size -1.7976931348623157e+308 is negative; using 0, the engine's "
       "default shadow map."},
      {-5, 0,
       "filament.shadows.map_size -5 is negative; using 0, the engine's default shadow map."},
      {std::nan(""), 512, "Invalid value for filament.shadows.map_size: nan"},
      {std::copysign(std::nan(""), -1.0), 512, "Invalid value for filament.shadows.map_size: nan"},
      {1234567, 16384,
       "filament.shadows.map_size 1234567 is larger than the largest shadow map, 16384 pixels a "
       "side; using 16384."},
      {16385.25, 16384,
       "filament.shadows.map_size 16385.25 is larger than the largest shadow map, 16384 pixels a "
       "side; using 16384."},
      {HUGE_VAL, 16384,
       "filament.shadows.map_size inf is larger than the largest shadow map, 16384 pixels a "
       "side; using 16384."},
      {-1234567.5, 0,
       "filament.shadows.map_size -1234567.5 is negative; using 0, the engine's default shadow "
       "map."},
      {-HUGE_VAL, 0,
       "filament.shadows.map_size -inf is negative; using 0, the engine's default shadow map."},
  };
  for (const Case& c : cases) {
    errors_.Clear();
    TestModelPtr m = LightModel({{kvLIGHT_SPOT, 1}}, {{"filament.shadows.map_size", {c.value}}});
    // A quality of 512 is unlike either bound, so a result of 512 can only mean that the setting
    // was dropped, as for the two NaN rows.
    m->vis.quality.shadowsize = 512;
    ModelResources resources(m.get(), &context_);
    ModelLights lights(&scene_, &resources);
    EXPECT_EQ(lights.shadow_map_size(), c.size) << c.value;
    EXPECT_EQ(lights.GetLight(0)->params().shadow_map_size, c.size) << c.value;
    EXPECT_EQ(EngineMapSize(lights.GetLight(0)),
              c.size > 0 ? uint32_t(c.size) : kEngineDefaultMapSize)
        << c.value;
    if (c.warning) {
      EXPECT_THAT(errors_.messages(), ElementsAre(c.warning)) << c.value;
    } else {
      EXPECT_THAT(errors_.messages(), IsEmpty()) << c.value;
    }
  }
}

// The limit is the driver's: one that reports 4096 holds the setting to 4096. In a child process:
// the limit is the process's.
TEST_F(ModelLightsTest, TheShadowMapSettingFollowsADriversLowerLimit) {
  // The threadsafe style starts the test program afresh for the child instead of going on from a
  // bare fork, which would carry over only the calling thread and not the engine's others.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Called only inside EXPECT_EXIT's statement, which runs in the child. The lowered limit
  // therefore never reaches the parent, where other tests rely on 16384.
  auto held_to_the_drivers_limit = [&] {
    NoteDriverTextureLimits(4096, 4096);
    TestModelPtr m = LightModel({{kvLIGHT_SPOT, 1}}, {{"filament.shadows.map_size", {5000}}});
    ModelResources resources(m.get(), &context_);
    ModelLights lights(&scene_, &resources);
    // The child's result is only an exit code, so its messages go to stderr, where they appear in
    // the death test's output if it fails. The empty pattern accepts whatever is printed.
    for (const std::string& message : errors_.messages()) {
      std::fprintf(stderr, "%s\n", message.c_str());
    }
    return lights.shadow_map_size() == 4096 && EngineMapSize(lights.GetLight(0)) == 4096u &&
           errors_.messages() == std::vector<std::string>{
                                     "filament.shadows.map_size 5000 is larger than the largest "
                                     "shadow map, 4096 pixels a side; using 4096."};
  };
  // _Exit: the fixture's engine is still alive in the child, and a leak check at exit would
  // count what it holds.
  EXPECT_EXIT(std::_Exit(held_to_the_drivers_limit() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Update draws on both sources: cutoff, range, shadow and switch come from the model, position and
// direction from the step's data. Each is changed after the lights were made, so the values
// checked can only have arrived through Update.
TEST_F(ModelLightsTest, UpdateFollowsPosesSwitchesAndSettings) {
  TestModelPtr m = LightModel({{kvLIGHT_SPOT, 2}});
  // Set before the lights are made; it turns up as the light's softness.
  m->light_exponent[0] = 0.2f;
  ModelResources resources(m.get(), &context_);
  ModelLights lights(&scene_, &resources);
  TestDataPtr d = testing::MakeData(m.get());
  // The pointer is kept across Update, which has to change the light in place and not replace it.
  Light* light = lights.GetLight(0);
  EXPECT_EQ(light->params().cutoff, 45);
  m->light_cutoff[0] = 30;
  m->light_range[0] = 4;
  m->light_castshadow[0] = 1;
  m->light_bulbradius[0] = 0.5f;
  m->light_active[0] = 0;
  d->light_xpos[0] = 1.5;
  d->light_xdir[2] = -1;
  lights.Update(d.get());
  EXPECT_EQ(light->params().cutoff, 30);
  EXPECT_FLOAT_EQ(light->params().softness, 0.2f);
  EXPECT_EQ(light->params().range, 4);
  EXPECT_TRUE(light->params().cast_shadow);
  EXPECT_EQ(light->params().bulb_radius, 0.5f);
  EXPECT_FALSE(light->active());
  // From here on the engine is asked as well, to show that the values went past the params.
  auto& manager = context_.engine()->getLightManager();
  const auto instance = manager.getInstance(light->entity());
  EXPECT_FLOAT_EQ(manager.getPosition(instance).x, 1.5f);
  EXPECT_FLOAT_EQ(manager.getDirection(instance).z, -1);
  EXPECT_TRUE(manager.isShadowCaster(instance));
  EXPECT_EQ(manager.getIntensity(instance), 0) << "switched off";
  // The model holds the cutoff in degrees and the engine in radians: 30 becomes about 0.524.
  EXPECT_FLOAT_EQ(manager.getSpotLightOuterCone(instance), float(30 * M_PI / 180));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// ---- model scene ----

TEST(ModelClearColor, Table) {
  // The colour needs exactly four numbers; with three or five it is ignored and opaque black is
  // used. The fourth is not taken as alpha: 0.0 still gives 1.
  struct Case {
    Numerics numerics;
    std::vector<float> rgba;
  } cases[] = {
      {{}, {0, 0, 0, 1}},
      {{{"filament.clear_color", {0.2, 0.3, 0.4, 0.0}}}, {0.2f, 0.3f, 0.4f, 1}},
      {{{"filament.clear_color", {0.2, 0.3, 0.4}}}, {0, 0, 0, 1}},
      {{{"filament.clear_color", {0.2, 0.3, 0.4, 0.5, 0.6}}}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    TestModelPtr m = testing::CustomModel(c.numerics);
    // The starting value of -1 appears in no expected colour, so it shows that all four channels
    // are written in every case.
    float rgba[4] = {-1, -1, -1, -1};
    ModelClearColor(m.get(), rgba);
    EXPECT_THAT(std::vector<float>(rgba, rgba + 4),
                ElementsAre(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]));
  }
}

TEST(SelectionOf, Table) {
  // The order is body, then flex, then skin. Body 0 is the world and does not count as selected,
  // so {0, 2, -1} selects flex 2, whereas flex 0 is a real one and wins over skin 1 in the last
  // row. With nothing selected the result is type 0 and index -1.
  struct Case {
    int body, flex, skin;
    int type, index;
  } cases[] = {
      {0, 2, -1, kvOBJ_FLEX, 2}, {3, 2, -1, kvOBJ_BODY, 3}, {-1, -1, -1, 0, -1},
      {0, -1, -1, 0, -1},        {0, -1, 4, kvOBJ_SKIN, 4}, {0, 0, 1, kvOBJ_FLEX, 0},
  };
  for (const Case& c : cases) {
    kvvPerturb perturb{};
    perturb.select = c.body;
    perturb.flexselect = c.flex;
    perturb.skinselect = c.skin;
    // 99 is in no expected result, so an output left unwritten would show. A null perturb, tried
    // after the loop, has to write both outputs too.
    int type = 99, index = 99;
    SelectionOf(&perturb, &type, &index);
    EXPECT_EQ(type, c.type) << c.body << " " << c.flex << " " << c.skin;
    EXPECT_EQ(index, c.index);
  }
  int type = 99, index = 99;
  SelectionOf(nullptr, &type, &index);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(index, -1);
}

class ModelSceneTest : public SceneTest {
 protected:
  // Syncs with the default camera and options, a 640 by 480 viewport and no extra geoms, so that
  // what differs between calls is the model, the data and the perturb.
  void Sync(studio::ModelScene& model_scene, const kvModel* m, kvData* d,
            const kvvPerturb* perturb = nullptr) {
    kvvCamera camera;
    kvv_defaultFreeCamera(m, &camera);
    kvvOption options;
    kvv_defaultOption(&options);
    model_scene.Sync(m, d, {0, 0, 640, 480}, &options, perturb, camera, nullptr, 0);
  }
};

TEST_F(ModelSceneTest, BuildsItsPartsSetsTheClearColourAndFollowsTheSampleCount) {
  TestModelPtr m = testing::CustomModel({{"filament.clear_color", {0.2, 0.3, 0.4, 0.0}}},
                                        [](kvModel& s) { s.nsite = 1; });
  // Set before the model scene is made: its constructor already takes the count, and the checks
  // below see 4 before the first Sync.
  m->vis.quality.offsamples = 4;
  TestDataPtr d = testing::MakeData(m.get());
  // Declared outside the inner scope because the label callback holds a reference to it and must
  // not outlive it.
  std::vector<std::string> labels;
  {
    studio::ModelScene model_scene(
        &context_, &scene_, m.get(),
        [&](const char* text, float, float, float) { labels.push_back(text); });
    EXPECT_THAT(
        std::vector<float>(context_.clear_options().color, context_.clear_options().color + 4),
        ElementsAre(0.2f, 0.3f, 0.4f, 1.0f));
    EXPECT_TRUE(context_.clear_options().clear);
    EXPECT_TRUE(context_.clear_options().discard);
    EXPECT_EQ(model_scene.sample_count_seen(), 4);
    EXPECT_EQ(model_scene.headlight_intensity(), 40000);
    EXPECT_EQ(scene_.main_view()->getSampleCount(), 4);

    kvvPerturb perturb{};
    // Body 0 with no flex or skin is an empty selection, and Sync passes it on to the renderables
    // as type 0 and index -1.
    perturb.select = 0;
    perturb.flexselect = -1;
    perturb.skinselect = -1;
    Sync(model_scene, m.get(), d.get(), &perturb);
    EXPECT_EQ(model_scene.renderables()->selected_type(), 0);
    EXPECT_EQ(model_scene.renderables()->selected_index(), -1);
    EXPECT_EQ(model_scene.decorations()->renderables().size(), 1u) << "the site is decor";

    // Filament's view takes the sample count as 8 bits, so 300 has to be held to 255; plain
    // conversion would turn it into 44. The last pair puts the count back to 4 for the check that
    // follows.
    for (const auto& [samples, expected] :
         std::vector<std::pair<int, int>>{{1, 1}, {300, 255}, {4, 4}}) {
      m->vis.quality.offsamples = samples;
      Sync(model_scene, m.get(), d.get());
      EXPECT_EQ(scene_.main_view()->getSampleCount(), expected) << samples;
    }
    // An unchanged count leaves the view's setting alone.
    scene_.main_view()->setSampleCount(2);
    // The model still says 4, the count seen last, so Sync does not touch the view and the 2 set
    // by hand stays. A Sync that always wrote the count would bring back 4.
    Sync(model_scene, m.get(), d.get());
    EXPECT_EQ(scene_.main_view()->getSampleCount(), 2);
    EXPECT_GT(SceneLights(), 0u);
    EXPECT_GT(SceneRenderables(), 0u);
  }
  // The destructor has taken the model's lights and renderables out of the scene, which lives on.
  EXPECT_EQ(SceneLights(), 0u);
  EXPECT_EQ(SceneRenderables(), 0u);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// ---- decorations ----

class ModelDecorationsTest : public SceneTest {
 protected:
  kvvCamera Camera(const kvModel* m) {
    kvvCamera camera;
    kvv_defaultFreeCamera(m, &camera);
    return camera;
  }
  kvvOption Options() {
    kvvOption options;
    kvv_defaultOption(&options);
    return options;
  }
  // A zeroed geom would name object, data and material 0, which can be real ones, so the ids are
  // set to -1. The rotation is the identity, and snprintf cuts a long label and always ends it
  // with a zero byte.
  static kvvGeom Geom(int type, const char* label = "") {
    kvvGeom geom;
    std::memset(&geom, 0, sizeof(geom));
    geom.type = type;
    geom.dataid = -1;
    geom.objid = -1;
    geom.matid = -1;
    geom.size[0] = geom.size[1] = geom.size[2] = 0.1f;
    geom.mat[0] = geom.mat[4] = geom.mat[8] = 1;
    geom.rgba[0] = geom.rgba[3] = 1;
    std::snprintf(geom.label, sizeof(geom.label), "%s", label);
    return geom;
  }
};

// 1995 sites leave room for 5 of the 10 extra geoms in a scene of 2000; the other 5 are dropped
// without a message.
TEST_F(ModelDecorationsTest, ExtraGeomsFillTheSceneUpToItsCapacity) {
  TestModelPtr m = testing::MakeModel([](kvModel& s) { s.nsite = 1995; });
  for (int i = 0; i < 1995; ++i) {
    m->site_type[i] = kvGEOM_SPHERE;
    m->site_size[3 * i] = 0.01;
  }
  TestDataPtr d = testing::MakeData(m.get());
  ModelDecorations decorations(&context_, &scene_, m.get(), 2000);
  std::vector<kvvGeom> extra(10, Geom(kvGEOM_BOX));
  // A category that differs from the one expected later: the update has to overwrite it with
  // kvCAT_DECOR in the five geoms it copies.
  for (int i = 0; i < 10; ++i) extra[i].category = 1;
  const kvvOption options = Options();
  decorations.Update(d.get(), &options, nullptr, Camera(m.get()), {0, 0, 800, 600}, {},
                     extra.data(), int64_t(extra.size()));
  EXPECT_EQ(decorations.visual_scene().ngeom, 2000);
  for (int g = 1995; g < 2000; ++g)
    EXPECT_EQ(decorations.visual_scene().geoms[g].category, kvCAT_DECOR);
  EXPECT_EQ(decorations.renderables().size(), 2000u);
  EXPECT_EQ(SceneRenderables(), 2000u);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelDecorationsTest, LabelsPlanesAndRebuilds) {
  TestModelPtr m = testing::MakeModel([](kvModel&) {});
  TestDataPtr d = testing::MakeData(m.get());
  ModelDecorations decorations(&context_, &scene_, m.get(), 10);
  kvvGeom label = Geom(kvGEOM_LABEL, "hello");
  kvvGeom plane = Geom(kvGEOM_PLANE);
  plane.size[0] = 2;
  plane.size[1] = 3;
  plane.size[2] = 0.5f;
  kvvGeom unterminated = Geom(kvGEOM_NONE);
  // Fills the label to its last byte with no terminating zero. Reading it has to stop inside the
  // array, hence the expected text one character shorter than the array.
  std::memset(unterminated.label, 'x', sizeof(unterminated.label));
  const kvvGeom extra[] = {label, plane, unterminated};
  std::vector<std::string> seen;
  const kvvOption options = Options();
  decorations.Update(
      d.get(), &options, nullptr, Camera(m.get()), {0, 0, 800, 600},
      [&](const char* text, float, float, float) { seen.push_back(text); }, extra, 3);
  // The plane's label is empty and brings no callback. The none-geom is not drawn, but its label
  // is still shown.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "hello");
  EXPECT_EQ(seen[1], std::string(sizeof(unterminated.label) - 1, 'x'));
  ASSERT_EQ(decorations.renderables().size(), 1u) << "labels and none-geoms make no renderable";
  const Renderable* first = decorations.renderables()[0].get();
  // A plane keeps its two half sides of 2 and 3, while its third size, 0.5 here, is replaced by 1.
  EXPECT_THAT(std::vector<float>(first->trs().size, first->trs().size + 3), ElementsAre(2, 3, 1));
  EXPECT_EQ(first->layer_mask(), 4);
  EXPECT_TRUE(first->material().decor);

  // The next update leaves only its own renderables; with no callback no label is projected.
  seen.clear();
  decorations.Update(d.get(), &options, nullptr, Camera(m.get()), {0, 0, 800, 600}, {}, extra, 3);
  EXPECT_TRUE(seen.empty());
  // Still one and not two: the renderable of the previous update was removed before the new one
  // was added.
  ASSERT_EQ(decorations.renderables().size(), 1u);
  EXPECT_NE(decorations.renderables()[0].get(), nullptr);
  EXPECT_EQ(SceneRenderables(), 1u);
  decorations.Clear();
  EXPECT_EQ(SceneRenderables(), 0u);
}

// At a distance of 2 the origin lies in the middle of the view, so its label lands at (0, 0) with
// a depth between -1 and 1. The point at x = -4 has a negative w and is still passed on; the one
// at x = -2 has w = 0, cannot be divided, and is skipped.
TEST_F(ModelDecorationsTest, LabelProjection) {
  TestModelPtr m = testing::MakeModel([](kvModel&) {});
  TestDataPtr d = testing::MakeData(m.get());
  ModelDecorations decorations(&context_, &scene_, m.get(), 10);
  kvvCamera camera = Camera(m.get());
  camera.lookat[0] = camera.lookat[1] = camera.lookat[2] = 0;
  camera.distance = 2;
  camera.azimuth = 0;
  camera.elevation = 0;  // the head sits at (-2, 0, 0) looking along +x
  kvvGeom ahead = Geom(kvGEOM_LABEL, "ahead");
  kvvGeom behind = Geom(kvGEOM_LABEL, "behind");
  behind.pos[0] = -4;
  kvvGeom level = Geom(kvGEOM_LABEL, "level");  // in the camera's plane: w is 0
  level.pos[0] = -2;
  level.pos[1] = 1;
  const kvvGeom extra[] = {ahead, behind, level};
  std::vector<std::tuple<std::string, float, float, float>> seen;
  decorations.Update(
      d.get(), nullptr, nullptr, camera, {0, 0, 800, 600},
      [&](const char* text, float x, float y, float z) { seen.emplace_back(text, x, y, z); }, extra,
      3);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::get<0>(seen[0]), "ahead");
  EXPECT_NEAR(std::get<1>(seen[0]), 0, 1e-6);
  EXPECT_NEAR(std::get<2>(seen[0]), 0, 1e-6);
  EXPECT_GT(std::get<3>(seen[0]), -1);
  EXPECT_LT(std::get<3>(seen[0]), 1);
  EXPECT_EQ(std::get<0>(seen[1]), "behind") << "the callback decides about geoms behind";
}

TEST(DecorationCamera, FrustumFromTheViewportWhenTheEngineGivesNoWidth) {
  const double head[3] = {0, 0, 0}, forward[3] = {0, 1, 0}, up[3] = {0, 0, 1};
  // The horizontal pair of zeros stands for no width given. The half width then follows from the
  // viewport: 0.5 * 800 / 600 = 2/3 to either side.
  const float vertical[2] = {0.5f, 0.5f}, horizontal[2] = {0, 0}, clip[2] = {0.1f, 50};
  const DecorationCamera c = ComputeDecorationCamera(head, forward, up, vertical, horizontal, clip,
                                                     false, {0, 0, 800, 600});
  EXPECT_FLOAT_EQ(c.frustum[0], -2.0f / 3);
  EXPECT_FLOAT_EQ(c.frustum[1], 2.0f / 3);
  EXPECT_FLOAT_EQ(c.frustum[2], -0.5f);
  EXPECT_FLOAT_EQ(c.frustum[3], 0.5f);
  // Looking along +y with z up: a point ahead and up lands in the upper half.
  const double p[4] = {0, 10, 1, 1};
  double clip_pos[4] = {};
  for (int r = 0; r < 4; ++r) {
    // The matrix is stored by columns, so row r of column k is element 4 * k + r.
    for (int k = 0; k < 4; ++k) clip_pos[r] += c.view_projection[4 * k + r] * p[k];
  }
  // The point is 10 ahead and 1 up. On the near plane at 0.1 that is a height of 0.1 * 1 / 10 =
  // 0.01, and divided by the top edge at 0.5 it gives 0.02.
  EXPECT_NEAR(clip_pos[1] / clip_pos[3], 2 * 0.1 * 0.1 / 1.0, 1e-5);  // (n/z) * y / t
  EXPECT_NEAR(clip_pos[0] / clip_pos[3], 0, 1e-6);
  // Orthographic: z maps linearly between the clip planes.
  const DecorationCamera o = ComputeDecorationCamera(head, forward, up, vertical, horizontal, clip,
                                                     true, {0, 0, 800, 600});
  // The last element of 1 keeps w at 1 whatever the depth, so sizes do not shrink with distance.
  // The depth scale is -2 over the distance between the clip planes, 49.9.
  EXPECT_DOUBLE_EQ(o.projection[15], 1);
  EXPECT_NEAR(o.projection[10], -2 / (50 - 0.1), 1e-6);
}

TEST_F(ModelDecorationsTest, CameraIdsOutsideTheModelAreReported) {
  TestModelPtr m = testing::MakeModel([](kvModel&) {});
  TestDataPtr d = testing::MakeData(m.get());
  ModelDecorations decorations(&context_, &scene_, m.get(), 10);
  kvvCamera camera = Camera(m.get());
  camera.type = kvCAMERA_TRACKING;
  // Body ids run from 0 to nbody - 1, so nbody is the first one outside. Camera 0 below is outside
  // as well, because this model has no cameras. Each update reports once and returns to the
  // caller.
  camera.trackbodyid = m->nbody;
  decorations.Update(d.get(), nullptr, nullptr, camera, {0, 0, 8, 6}, {}, nullptr, 0);
  camera.type = kvCAMERA_FIXED;
  camera.fixedcamid = 0;
  decorations.Update(d.get(), nullptr, nullptr, camera, {0, 0, 8, 6}, {}, nullptr, 0);
  EXPECT_THAT(errors_.messages(), ElementsAre("track body id is outside valid range",
                                              "fixed camera id is outside valid range"));
}

// A strip of six unit squares: 14 vertices, 12 triangles.
testing::FlexSpec Strip() {
  testing::FlexSpec spec;
  // Vertices 0 to 6 form the lower row and 7 to 13 the upper one, so the vertex above i is i + 7.
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 7; ++i)
      spec.positions.insert(spec.positions.end(), {double(i), double(row), 0});
  }
  // Square i is cut along the diagonal from i to i + 8. For i = 5 the triangles are 5, 6, 13 and
  // 5, 13, 12. Each triangle has its own material entry, and -1 names none.
  for (int i = 0; i < 6; ++i) {
    spec.elements.insert(spec.elements.end(), {i, i + 1, i + 8, i, i + 8, i + 7});
    spec.materials.insert(spec.materials.end(), {-1, -1});
  }
  return spec;
}

TEST_F(ModelDecorationsTest, FlexesAsSpheresAndFaces) {
  testing::Flex flex = testing::MakeFlex(Strip());
  const kvModel* m = flex.m.get();
  ModelDecorations decorations(&context_, &scene_, m, 100);
  kvvOption options = Options();
  options.flags[kvVIS_FLEXVERT] = 1;
  options.flags[kvVIS_FLEXFACE] = 0;
  options.flags[kvVIS_FLEXSKIN] = 0;
  const kvvCamera camera = Camera(m);
  decorations.Update(flex.d.get(), &options, nullptr, camera, {0, 0, 8, 6}, {}, nullptr, 0);
  EXPECT_EQ(decorations.renderables().size(), 14u) << "a sphere per vertex";
  EXPECT_TRUE(decorations.meshes().empty());

  // The vertex switch is still on from the first update, so both spheres and faces are asked for
  // here and the skin switch overrides them together.
  options.flags[kvVIS_FLEXSKIN] = 1;
  options.flags[kvVIS_FLEXFACE] = 1;
  decorations.Update(flex.d.get(), &options, nullptr, camera, {0, 0, 8, 6}, {}, nullptr, 0);
  EXPECT_TRUE(decorations.renderables().empty()) << "the skin switch hides the decorations";

  // A layer geom from outside: faces 4 to 9 only.
  options.flags[kvVIS_FLEXSKIN] = 0;
  options.flags[kvVIS_FLEXVERT] = 0;
  options.flexgroup[m->flex_group[0]] = 0;  // no engine flex geom
  kvvGeom layer = Geom(kvGEOM_FLEX);
  layer.objid = 0;
  layer.dataid = 2;
  layer.size[0] = 0;
  // For a flex geom size[1] is the first face and size[2] the number of faces: 4 and 6 give faces
  // 4 to 9. Six faces with three vertices of their own make the 18 vertices expected of the mesh.
  layer.size[1] = 4;
  layer.size[2] = 6;
  decorations.Update(flex.d.get(), &options, nullptr, camera, {0, 0, 8, 6}, {}, &layer, 1);
  ASSERT_EQ(decorations.meshes().size(), 1u);
  EXPECT_EQ(decorations.meshes()[0]->config().max_vertices, 18);
  EXPECT_EQ(decorations.renderables().size(), 1u);

  // Flexes and face ranges that the flex does not have draw nothing.
  kvvGeom bad[] = {layer, layer, layer};
  // Each copy breaks one rule: a flex id that the model lacks, a range that starts inside the flex
  // but ends past its 12 faces, and a negative first face.
  bad[0].objid = 5;
  bad[1].size[1] = 10;  // faces 10 to 15 of 12
  bad[2].size[1] = -1;
  decorations.Update(flex.d.get(), &options, nullptr, camera, {0, 0, 8, 6}, {}, bad, 3);
  // The mesh and renderable of the valid layer are gone too, since each update starts from an
  // empty list.
  EXPECT_TRUE(decorations.renderables().empty());
  EXPECT_TRUE(decorations.meshes().empty());
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

}  // namespace
}  // namespace kinevo
