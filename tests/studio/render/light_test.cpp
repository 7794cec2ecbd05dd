/*
 * Checks that a light's parameters, switching, pose and scene membership reach Filament, by
 * reading them back from the engine instead of from the light. Punctual lights are read through
 * the LightManager by their entity, image lights through their IndirectLight. A light is built
 * from a parameter struct, changed through its setters and attached to a scene together with a
 * hook that takes it out again. The fixture shares one engine, one scene and one error capture per
 * test, and most tests end by requiring that nothing was reported.
 */
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include <filament/IndirectLight.h>
#include <filament/LightManager.h>
#include <filament/Scene.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/light.h"
#include "studio/render/texture.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/noop_engine.h"

namespace {

using filament::LightManager;
using kinevo::Light;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The Python constructor's defaults: a point light casting shadows.
kvrfLightParams_ Params(kvtLightType type) {
  // The braces zero what is not set below: softness is 0 and an image light has no texture unless
  // a test gives it one. Green at 0.5 differs from red and blue, so a mixed-up channel would show.
  kvrfLightParams_ params{};
  params.type = type;
  params.color[0] = 1;
  params.color[1] = 0.5f;
  params.intensity = 100;
  params.cast_shadow = true;
  params.range = 10;
  params.cutoff = 180;
  params.shadow_map_size = 2048;
  return params;
}

// The member order matters: the scene is made from the engine, so engine_ must come first, and the
// destructor gives the scene back while the engine still lives. errors_ comes last and clears the
// message list after the engine has started.
class Lights : public ::testing::Test {
 protected:
  Lights() : scene_(engine_.get()->createScene()) {}
  ~Lights() override { engine_.get()->destroy(scene_); }
  LightManager& manager() { return engine_.get()->getLightManager(); }
  // Looks the instance up on each call rather than keeping it, as Filament does not promise that
  // an instance stays valid when components come and go. An entity without a light gives an
  // instance that tests false.
  LightManager::Instance InstanceOf(const Light& light) {
    return manager().getInstance(light.entity());
  }

  NoopEngine engine_;
  filament::Scene* scene_;
  ErrorCapture errors_;
};

TEST_F(Lights, PunctualLightsCarryTheirParameters) {
  kvrfLightParams_ spot_params = Params(kvLIGHT_SPOT);
  spot_params.cutoff = 30;
  spot_params.softness = 1.5f;          // an exponent above 1 must not give a negative inner cone
  spot_params.shadow_map_size = 16384;  // the engine's builder alone would keep 2048
  Light spot(engine_.get(), spot_params);
  Light sun(engine_.get(), Params(kvLIGHT_DIRECTIONAL));
  Light point(engine_.get(), Params(kvLIGHT_POINT));
  ASSERT_TRUE(InstanceOf(spot));
  EXPECT_EQ(manager().getType(InstanceOf(spot)), LightManager::Type::SPOT);
  EXPECT_EQ(manager().getType(InstanceOf(sun)), LightManager::Type::DIRECTIONAL);
  EXPECT_EQ(manager().getType(InstanceOf(point)), LightManager::Type::POINT);
  // The cutoff is given in degrees and held by the engine in radians: 30 becomes about 0.5236.
  EXPECT_FLOAT_EQ(manager().getSpotLightOuterCone(InstanceOf(spot)), float(30 * M_PI / 180));
  // 1.9.25 reports the falloff radius as its inverse square.
  EXPECT_FLOAT_EQ(manager().getFalloff(InstanceOf(point)), 1.0f / (10.0f * 10.0f));
  EXPECT_FLOAT_EQ(manager().getColor(InstanceOf(point)).y, 0.5f);
  // Cascades are given to the directional light alone; the point light keeps a single one.
  EXPECT_EQ(manager().getShadowOptions(InstanceOf(sun)).shadowCascades, 4);
  EXPECT_EQ(manager().getShadowOptions(InstanceOf(point)).shadowCascades, 1);
  EXPECT_EQ(manager().getShadowOptions(InstanceOf(point)).mapSize, 2048u);
  EXPECT_EQ(manager().getShadowOptions(InstanceOf(spot)).mapSize, 16384u);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A size of 0 or below names no map: the engine makes its default one (1024), whether the light
// is made with that size or has it set later.
TEST_F(Lights, AShadowMapSizeOfZeroOrBelowGivesTheEnginesDefaultMapOnEveryPath) {
  // The default is read from Filament and then pinned to 1024, which differs from the 2048 of
  // Params and the 4096 set below, so a size left in place cannot pass for the default.
  const uint32_t engine_default = LightManager::ShadowOptions{}.mapSize;
  ASSERT_EQ(engine_default, 1024u);
  for (int32_t size : {0, -1}) {
    kvrfLightParams_ params = Params(kvLIGHT_SPOT);
    params.shadow_map_size = size;
    Light made(engine_.get(), params);
    EXPECT_EQ(manager().getShadowOptions(InstanceOf(made)).mapSize, engine_default) << size;

    Light set(engine_.get(), Params(kvLIGHT_SPOT));
    // A valid size goes in first, so the fallback has to overwrite it in the engine and cannot
    // pass by doing nothing.
    set.SetShadowMapSize(4096);
    ASSERT_EQ(manager().getShadowOptions(InstanceOf(set)).mapSize, 4096u);
    set.SetShadowMapSize(size);
    // The light's own parameters keep the size as given; only the engine's copy is replaced by the
    // default.
    EXPECT_EQ(set.params().shadow_map_size, size);
    EXPECT_EQ(manager().getShadowOptions(InstanceOf(set)).mapSize, engine_default) << size;
  }
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The results match outer * (1 - softness) with the softness held to 0 to 1: 0.25 gives 0.75, 2
// gives 0 and -1 gives the full outer cone.
TEST_F(Lights, SpotInnerConeStaysWithinTheOuterCone) {
  EXPECT_FLOAT_EQ(kinevo::SpotInnerCone(1.0f, 0.25f), 0.75f);
  EXPECT_FLOAT_EQ(kinevo::SpotInnerCone(1.0f, 2.0f), 0.0f);
  EXPECT_FLOAT_EQ(kinevo::SpotInnerCone(1.0f, -1.0f), 1.0f);
}

TEST_F(Lights, SwitchingOffAndOnRestoresTheIntensityAndLaterChangesWaitForOn) {
  Light point(engine_.get(), Params(kvLIGHT_POINT));
  // The engine's value is read back rather than taken to be 100, since Filament may convert a
  // punctual light's intensity to another unit. Doubling the parameter from 100 to 200 must then
  // double this value.
  const float on = manager().getIntensity(InstanceOf(point));
  ASSERT_GT(on, 0.0f);
  point.SetActive(false);
  EXPECT_EQ(manager().getIntensity(InstanceOf(point)), 0.0f);
  point.SetIntensity(200);
  EXPECT_EQ(manager().getIntensity(InstanceOf(point)), 0.0f) << "an inactive light stays dark";
  point.SetActive(true);
  EXPECT_FLOAT_EQ(manager().getIntensity(InstanceOf(point)), 2 * on);

  Light image(engine_.get(), Params(kvLIGHT_IMAGE));
  ASSERT_NE(image.indirect_light(), nullptr);
  image.SetActive(false);
  // An image light also holds back a change made while it is off. Its intensity is compared
  // exactly, as it reaches the engine without conversion.
  image.SetIntensity(500);
  EXPECT_EQ(image.indirect_light()->getIntensity(), 0.0f);
  image.SetActive(true);
  EXPECT_EQ(image.indirect_light()->getIntensity(), 500.0f);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// SetIntensityAtOnce differs from SetIntensity for image lights alone: the value reaches the
// engine while the light still counts as switched off.
TEST_F(Lights, TheApplicationsIntensityLightsASwitchedOffImageLightAtOnce) {
  Light image(engine_.get(), Params(kvLIGHT_IMAGE));
  image.SetActive(false);
  image.SetIntensityAtOnce(500);
  EXPECT_EQ(image.indirect_light()->getIntensity(), 500.0f);
  EXPECT_FALSE(image.active());
  image.SetActive(false);  // already off: nothing changes
  EXPECT_EQ(image.indirect_light()->getIntensity(), 500.0f);
  // Only a real change from on to off darkens the light again, because switching off a light that
  // is already off does nothing.
  image.SetActive(true);
  image.SetActive(false);
  EXPECT_EQ(image.indirect_light()->getIntensity(), 0.0f);
  image.SetIntensityAtOnce(0);  // the same value as the engine's still reaches it
  image.SetIntensityAtOnce(500);
  EXPECT_EQ(image.indirect_light()->getIntensity(), 500.0f);

  Light point(engine_.get(), Params(kvLIGHT_POINT));
  point.SetActive(false);
  point.SetIntensityAtOnce(200);
  EXPECT_EQ(manager().getIntensity(InstanceOf(point)), 0.0f)
      << "a switched-off punctual light stays dark (1.9.25 has no light channels)";
  // The 200 given while the light was off was not lost: it takes effect now.
  point.SetActive(true);
  EXPECT_GT(manager().getIntensity(InstanceOf(point)), 0.0f);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// The direction is handed on without being normalised, so -2 comes back as -2.
TEST_F(Lights, PoseMovesPunctualLightsOnly) {
  Light spot(engine_.get(), Params(kvLIGHT_SPOT));
  const float position[3] = {1, 2, 3}, direction[3] = {0, 0, -2};
  spot.SetPose(position, direction);
  EXPECT_FLOAT_EQ(manager().getPosition(InstanceOf(spot)).z, 3.0f);
  EXPECT_FLOAT_EQ(manager().getDirection(InstanceOf(spot)).z, -2.0f);
  Light image(engine_.get(), Params(kvLIGHT_IMAGE));
  // An image light has no punctual component to move. The call only has to return without a report
  // of trouble in the engine.
  image.SetPose(position, direction);  // ignored
}

// A light whose position or direction is not finite lights nothing: it is out of the engine scene
// until a finite pose, whether it was attached before or after, and detaches as any other.
TEST_F(Lights, ALightWithoutAFinitePoseIsOutOfTheEngineScene) {
  const float position[3] = {1, 2, 3}, direction[3] = {0, 0, -1};
  const float nan_position[3] = {NAN, 2, 3}, infinite_direction[3] = {0, -INFINITY, -1};
  // A hook has two duties: take the light out of the engine scene and call ForgetScene so that the
  // light no longer names it.
  auto detach = [&](Light* l) {
    scene_->remove(l->entity());
    l->ForgetScene();
  };
  Light early(engine_.get(), Params(kvLIGHT_DIRECTIONAL));
  Light late(engine_.get(), Params(kvLIGHT_SPOT));
  early.AttachToScene(scene_, detach);
  late.SetPose(nan_position, direction);
  late.AttachToScene(scene_, detach);
  // Only the early light counts. The late one got its NaN position before it was attached, so
  // attaching must not put it into the engine scene.
  EXPECT_EQ(scene_->getLightCount(), 1u);
  early.SetPose(position, infinite_direction);
  EXPECT_EQ(scene_->getLightCount(), 0u);
  // The finite poses bring both lights back without a new AttachToScene, so a light remembers its
  // scene while it is out of it.
  early.SetPose(position, direction);
  late.SetPose(position, direction);
  EXPECT_EQ(scene_->getLightCount(), 2u);
  EXPECT_FLOAT_EQ(manager().getPosition(InstanceOf(late)).x, 1.0f);
  // The late light stays out from here on, so the counts below concern the early light and the
  // point light only.
  late.SetPose(position, infinite_direction);
  EXPECT_EQ(scene_->getLightCount(), 1u);
  // What a kind does not use may be anything: a directional light's position, a point light's
  // direction.
  Light point(engine_.get(), Params(kvLIGHT_POINT));
  point.AttachToScene(scene_, detach);
  point.SetPose(position, infinite_direction);
  early.SetPose(nan_position, direction);
  EXPECT_EQ(scene_->getLightCount(), 2u);
  // A position does matter to a point light, so this one leaves and only the directional light
  // remains.
  point.SetPose(nan_position, direction);
  EXPECT_EQ(scene_->getLightCount(), 1u);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(Lights, AttachOnceDetachThroughTheHookWhenDestroyed) {
  int detached = 0;
  // Made with new because kvrf_destroyLight ends its life further down.
  auto* light = new Light(engine_.get(), Params(kvLIGHT_POINT));
  auto hook = [&](Light* l) {
    ++detached;
    scene_->remove(l->entity());
    l->ForgetScene();
  };
  light->AttachToScene(scene_, hook);
  // Attaching again to the same scene is a silent no-op: the count stays 1 and nothing is
  // reported.
  light->AttachToScene(scene_, hook);
  EXPECT_EQ(scene_->getLightCount(), 1u);
  EXPECT_THAT(errors_.messages(), IsEmpty());

  filament::Scene* other = engine_.get()->createScene();
  // A second scene is refused with a report, and the light stays where it was. The capture lets
  // the call return, so the state after the refusal can be checked.
  light->AttachToScene(other, hook);
  EXPECT_THAT(errors_.messages(), ElementsAre("Cannot add light to multiple scenes."));
  EXPECT_EQ(light->scene(), scene_);
  EXPECT_EQ(other->getLightCount(), 0u);

  kvrf_destroyLight(light);
  // Destroying the light runs the hook exactly once, although AttachToScene was called three
  // times.
  EXPECT_EQ(detached, 1);
  EXPECT_EQ(scene_->getLightCount(), 0u);
  kvrf_destroyLight(nullptr);
  engine_.get()->destroy(other);
}

TEST_F(Lights, UnsupportedTypesAndFlatTexturesAreReported) {
  // A type the light does not support still gives an object, but one with a null entity. The calls
  // that follow must all do nothing on it; the null hook is fine as there is nothing to detach.
  Light odd(engine_.get(), Params(static_cast<kvtLightType>(7)));
  EXPECT_THAT(errors_.messages(), ElementsAre("Unsupported light type: 7"));
  EXPECT_TRUE(odd.entity().isNull());
  odd.AttachToScene(scene_, nullptr);
  odd.SetActive(false);
  const float pose[3] = {0, 0, 0};
  odd.SetPose(pose, pose);
  EXPECT_EQ(scene_->getLightCount(), 0u);

  // Without this the first report would still be in the list and the next ElementsAre would fail.
  errors_.Clear();
  kvrfTexture_ flat(engine_.get(), {4, 4, PIXEL_FORMAT_RGB8, kvCOLORSPACE_AUTO, kvTEXTURE_2D}, 0);
  kvrfLightParams_ params = Params(kvLIGHT_IMAGE);
  params.texture = &flat;
  Light image(engine_.get(), params);
  EXPECT_THAT(errors_.messages(), ElementsAre("An image light needs a cube map texture."));
  // The flat texture is reported, yet the light still gets an indirect light.
  EXPECT_NE(image.indirect_light(), nullptr);
}

TEST_F(Lights, ImageLightFromTheEnvironmentCube) {
  std::ifstream in(std::string(KV_TEST_MATERIALS_DIR) + "/ibl.ktx", std::ios::binary);
  const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  // Width and height are 0 here because a KTX file carries its own size.
  kvrfTexture_ cube(engine_.get(), {0, 0, PIXEL_FORMAT_KTX, kvCOLORSPACE_AUTO, kvTEXTURE_CUBE}, 0);
  cube.Upload({bytes.data(), bytes.size(), nullptr, nullptr});
  kvrfLightParams_ params = Params(kvLIGHT_IMAGE);
  params.texture = &cube;
  params.intensity = 5000;
  Light image(engine_.get(), params);
  ASSERT_NE(image.indirect_light(), nullptr);
  EXPECT_EQ(image.indirect_light()->getIntensity(), 5000.0f);
  // A Filament scene holds one indirect light by pointer, not as an entity, so this hook resets
  // that pointer where the hooks for punctual lights remove an entity. Otherwise the scene would
  // still point to the light's object once it is gone.
  image.AttachToScene(scene_, [this](Light* l) {
    scene_->setIndirectLight(nullptr);
    l->ForgetScene();
  });
  EXPECT_EQ(image.scene(), scene_);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

}  // namespace
