#include "studio/scene/model_renderables.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/render_context.h"
#include "studio/render/scene_view.h"
#include "studio/scene/model_resources.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/test_assets.h"
#include "tests/studio/scene/objects_model.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Pointwise;
using testing::TestDataPtr;
using testing::TestModelPtr;

constexpr GroupTransition N = GroupTransition::NONE;
constexpr GroupTransition A = GroupTransition::ATTACH;
constexpr GroupTransition R = GroupTransition::REMOVE;

std::vector<float> Floats(const float* values, int n) {
  return {values, values + n};
}

TEST(GeomSize, ByType) {
  const double size[3] = {0.1, 0.2, 0.3};
  struct Case {
    int type;
    bool sized;
    std::vector<float> out;
  } cases[] = {
      {kvGEOM_PLANE, true, {0.1f, 0.2f, 1}},
      {kvGEOM_TRIANGLE, true, {0.1f, 0.2f, 1}},
      {kvGEOM_SPHERE, true, {0.1f, 0.1f, 0.1f}},
      {kvGEOM_CAPSULE, true, {0.1f, 0.1f, 0.2f}},
      {kvGEOM_CYLINDER, true, {0.1f, 0.1f, 0.2f}},
      {kvGEOM_ELLIPSOID, true, {0.1f, 0.2f, 0.3f}},
      {kvGEOM_BOX, true, {0.1f, 0.2f, 0.3f}},
      {kvGEOM_ARROW, true, {0.1f, 0.2f, 0.3f}},
      {kvGEOM_LINEBOX, true, {0.1f, 0.2f, 0.3f}},
      {kvGEOM_HFIELD, false, {}},
      {kvGEOM_MESH, false, {}},
      {kvGEOM_SDF, false, {}},
      {kvGEOM_FLEX, false, {}},
      {kvGEOM_SKIN, false, {}},
      {kvGEOM_LABEL, false, {}},
  };
  for (const Case& c : cases) {
    float out[3] = {-1, -1, -1};
    ASSERT_EQ(GetGeomSize(c.type, size, out), c.sized) << c.type;
    if (c.sized) EXPECT_THAT(Floats(out, 3), ElementsAreArray(c.out)) << c.type;
  }
  ErrorCapture errors;
  float out[3];
  EXPECT_FALSE(GetGeomSize(9, size, out));
  EXPECT_THAT(errors.messages(), ElementsAre("Unsupported geom type: 9"));
}

TEST(GroupTransitions, Table) {
  const kvtByte groups[kvNGROUP] = {1, 1, 0, 0, 1, 0};
  const kvtByte on = 1, off = 0;
  struct Case {
    const kvtByte* flag;
    int kind;
    bool value;
    GroupTransitions expected;
  } cases[] = {
      // Without a flag a group switch acts alone.
      {nullptr, 0, false, {R, N, N, N, N, N}},
      {nullptr, 2, true, {N, N, A, N, N, N}},
      {nullptr, 1, true, {N, N, N, N, N, N}},
      // With the flag on, the same.
      {&on, 0, false, {R, N, N, N, N, N}},
      {&on, 3, true, {N, N, N, A, N, N}},
      // With the flag off nothing a group switch does shows.
      {&off, 2, true, {N, N, N, N, N, N}},
      {&off, 0, false, {N, N, N, N, N, N}},
      // The flag turning off removes the groups that are on; turning on attaches them.
      {&on, kFlagKind, false, {R, R, N, N, R, N}},
      {&off, kFlagKind, true, {A, A, N, N, A, N}},
      {&on, kFlagKind, true, {N, N, N, N, N, N}},
      {&off, kFlagKind, false, {N, N, N, N, N, N}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeGroupTransitions(groups, c.flag, c.kind, c.value), c.expected)
        << (c.flag ? int(*c.flag) : -1) << " " << c.kind << " " << c.value;
  }
}

class ModelRenderablesTest : public ::testing::Test {
 protected:
  void Build(TestModelPtr model) {
    model_ = std::move(model);
    resources_ = std::make_unique<ModelResources>(model_.get(), &context_);
    renderables_ = std::make_unique<ModelRenderables>(&scene_, resources_.get());
  }
  kvData* Data() {
    if (!data_) data_ = testing::MakeData(model_.get());
    return data_.get();
  }
  // Renderables in the scene apart from the scene's own haze.
  size_t Members() const {
    return scene_.renderables().size() - scene_.renderables().count(scene_.haze());
  }
  bool Shown(const Renderable* renderable) const {
    return scene_.renderables().count(const_cast<Renderable*>(renderable)) != 0;
  }
  Renderable* Get(int type, int index, int sub = 0) const {
    return renderables_->GetRenderable(type, index, sub);
  }

  // The provider comes first: the context's library reads its packages when it is built.
  bool assets_ = (TestAssets::Use(), true);
  ErrorCapture errors_;
  RenderContext context_{kvrfContextConfig_{}, filament::backend::Backend::NOOP};
  SceneView scene_{context_.library(), context_.cache()};
  TestModelPtr model_;
  TestDataPtr data_;
  std::unique_ptr<ModelResources> resources_;
  std::unique_ptr<ModelRenderables> renderables_;
};

// Geoms: 0 a world plane (1, 2, 0.1), 1 a sphere (0.1) on body 1, 2 a capsule (0.05, 0.2) on
// body 2 in group 3; sites: 0 on body 2, 1 on the world; one rod flex of `edges` edges, one skin,
// one tendon and actuators 0 (a joint) and 1 (a slider-crank between sites 0 and 1).
TestModelPtr ObjectsModel(int edges = 0) {
  TestModelPtr m = testing::MakeModel([&](kvModel& s) {
    s.nbody = 3;
    s.ngeom = 3;
    s.nsite = 2;
    s.nflex = 1;
    s.nflexvert = edges + 1;
    s.nflexedge = edges;
    s.nskin = 1;
    s.ntendon = 1;
    s.nactuator = 2;
  });
  testing::FillObjectsModel(m.get());
  m->geom_group[2] = 3;
  return m;
}

TEST_F(ModelRenderablesTest, GetRenderableByObject) {
  Build(ObjectsModel(5));
  struct Case {
    int type, index, sub;
    bool found;
  } cases[] = {
      {kvOBJ_GEOM, 0, 0, true},      {kvOBJ_GEOM, 2, 7, true},      {kvOBJ_GEOM, 3, 0, false},
      {kvOBJ_GEOM, -1, 0, false},    {kvOBJ_SITE, 1, 0, true},      {kvOBJ_SITE, 2, 0, false},
      {kvOBJ_FLEX, 0, 4, true},      {kvOBJ_FLEX, 0, 5, false},     {kvOBJ_FLEX, 0, -1, false},
      {kvOBJ_FLEX, 1, 0, false},     {kvOBJ_SKIN, 0, 0, true},      {kvOBJ_SKIN, 1, 0, false},
      {kvOBJ_TENDON, 0, 0, false},   {kvOBJ_ACTUATOR, 1, 0, true},  {kvOBJ_ACTUATOR, 1, 1, true},
      {kvOBJ_ACTUATOR, 1, 2, false}, {kvOBJ_ACTUATOR, 0, 0, false}, {kvOBJ_JOINT, 0, 0, false},
      {kvOBJ_BODY, 3, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.type, c.index, c.sub) != nullptr, c.found)
        << c.type << " " << c.index << " " << c.sub;
  }
  // A body gives its first geom; a body without geoms its first site.
  EXPECT_EQ(Get(kvOBJ_BODY, 2, 9), Get(kvOBJ_GEOM, 2));
  model_->geom_bodyid[2] = 0;
  EXPECT_EQ(Get(kvOBJ_BODY, 2), Get(kvOBJ_SITE, 0));
  EXPECT_EQ(Get(kvOBJ_BODY, 0), Get(kvOBJ_GEOM, 0));
  EXPECT_NE(Get(kvOBJ_ACTUATOR, 1, 0), Get(kvOBJ_ACTUATOR, 1, 1));

  // Sizes follow the geom types; the sphere and the capsule take the built-in shapes.
  EXPECT_THAT(Floats(Get(kvOBJ_GEOM, 0)->trs().size, 3), ElementsAre(1, 2, 1));
  EXPECT_THAT(Floats(Get(kvOBJ_GEOM, 1)->trs().size, 3), ElementsAre(0.1f, 0.1f, 0.1f));
  EXPECT_THAT(Floats(Get(kvOBJ_GEOM, 2)->trs().size, 3), ElementsAre(0.05f, 0.05f, 0.2f));
  EXPECT_EQ(Get(kvOBJ_GEOM, 1)->geom_type(), kvGEOM_SPHERE);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, ConstructionShowsWhatTheDefaultOptionsShow) {
  Build(ObjectsModel(2));
  EXPECT_TRUE(Shown(Get(kvOBJ_GEOM, 0))) << "static, and static bodies are shown by default";
  EXPECT_TRUE(Shown(Get(kvOBJ_GEOM, 1)));
  EXPECT_FALSE(Shown(Get(kvOBJ_GEOM, 2))) << "group 3 is off by default";
  EXPECT_TRUE(Shown(Get(kvOBJ_SITE, 0)));
  EXPECT_TRUE(Shown(Get(kvOBJ_FLEX, 0, 1)));
  EXPECT_TRUE(Shown(Get(kvOBJ_SKIN, 0)));
  EXPECT_FALSE(Shown(Get(kvOBJ_ACTUATOR, 1, 0))) << "actuators are off by default";
  EXPECT_FALSE(Shown(Get(kvOBJ_ACTUATOR, 1, 1)));
  // Options that keep actuators off apply no transition: a crank attached at construction would
  // have stayed in sight.
  kvvOption defaults;
  kvv_defaultOption(&defaults);
  renderables_->SetOptions(defaults);
  EXPECT_FALSE(Shown(Get(kvOBJ_ACTUATOR, 1, 0)));
  // Every layer is an ordinary one until something is selected.
  EXPECT_EQ(Get(kvOBJ_GEOM, 1)->layer_mask(), 2);

  // Without static bodies the world's geoms stay out.
  renderables_.reset();
  EXPECT_EQ(Members(), 0u) << "destruction leaves the scene";
  kvvOption options;
  kvv_defaultOption(&options);
  ModelRenderables again(&scene_, resources_.get());
  options.flags[kvVIS_STATIC] = 0;
  again.SetOptions(options);
  EXPECT_FALSE(Shown(again.GetRenderable(kvOBJ_GEOM, 0, 0)));
  EXPECT_FALSE(Shown(again.GetRenderable(kvOBJ_SITE, 1, 0)));
  EXPECT_TRUE(Shown(again.GetRenderable(kvOBJ_GEOM, 1, 0)));
}

TEST_F(ModelRenderablesTest, SegmentationIdsNumberEveryObject) {
  Build(ObjectsModel());
  auto id = [&](int type, int index) {
    return renderables_->MakeMaterial(type, index, nullptr).segmentation_id;
  };
  EXPECT_EQ(id(kvOBJ_GEOM, 0), 1);
  EXPECT_EQ(id(kvOBJ_GEOM, 2), 3);
  EXPECT_EQ(id(kvOBJ_SITE, 0), 4);
  EXPECT_EQ(id(kvOBJ_SITE, 1), 5);
  EXPECT_EQ(id(kvOBJ_FLEX, 0), 6);
  EXPECT_EQ(id(kvOBJ_SKIN, 0), 7);
  EXPECT_EQ(id(kvOBJ_TENDON, 0), 8);
  EXPECT_EQ(id(kvOBJ_ACTUATOR, 1), 10);

  errors_.Clear();
  const kvrfMaterial_ plain = renderables_->MakeMaterial(kvOBJ_JOINT, 0, nullptr);
  EXPECT_EQ(plain.segmentation_id, 0);
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 3, nullptr).segmentation_id, 0);
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Unsupported object type: 3", "Invalid index 3 for object type 5"));
}

// One 2-D texture and one material of colour (1, 0, 0, 1) that repeats it (2, 3) uniformly.
TestModelPtr TexturedModel() {
  TestModelPtr m = testing::MakeModel([](kvModel& s) {
    s.nbody = 2;
    s.ngeom = 4;
    s.ntex = 1;
    s.ntexdata = 2 * 2 * 3;
    s.nmat = 1;
  });
  m->tex_width[0] = m->tex_height[0] = 2;
  m->tex_nchannel[0] = 3;
  m->tex_adr[0] = 0;
  for (int r = 0; r < kvNTEXROLE; ++r) m->mat_texid[r] = -1;
  m->mat_texid[kvTEXROLE_RGB] = 0;
  m->mat_texrepeat[0] = 2;
  m->mat_texrepeat[1] = 3;
  m->mat_texuniform[0] = 1;
  const float red[4] = {1, 0, 0, 1};
  std::copy_n(red, 4, m->mat_rgba);
  const int types[4] = {kvGEOM_BOX, kvGEOM_PLANE, kvGEOM_SPHERE, kvGEOM_SPHERE};
  const double sizes[12] = {0.5, 1, 2, 0, 0, 1, 0.2, 0, 0, 0.2, 0, 0};
  for (int g = 0; g < 4; ++g) {
    m->geom_type[g] = types[g];
    m->geom_matid[g] = 0;
    m->geom_bodyid[g] = 1;
    for (int k = 0; k < 3; ++k) m->geom_size[3 * g + k] = sizes[3 * g + k];
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    std::copy_n(grey, 4, m->geom_rgba + 4 * g);
  }
  m->geom_rgba[4 * 3 + 3] = 0.99f;
  return m;
}

TEST_F(ModelRenderablesTest, MaterialValuesAndTextureMapping) {
  Build(TexturedModel());
  const kvrfMaterial_ box = renderables_->MakeMaterial(kvOBJ_GEOM, 0, nullptr);
  ASSERT_NE(box.color_texture, nullptr);
  EXPECT_THAT(Floats(box.uv_scale, 3), ElementsAre(1, 3, 1));
  EXPECT_THAT(Floats(box.color, 4), ElementsAre(1, 0, 0, 1)) << "grey gives way to the material";
  const kvrfMaterial_ plane = renderables_->MakeMaterial(kvOBJ_GEOM, 1, nullptr);
  EXPECT_THAT(Floats(plane.uv_scale, 3), ElementsAre(2, 3, 1));
  const kvrfMaterial_ almost_grey = renderables_->MakeMaterial(kvOBJ_GEOM, 3, nullptr);
  EXPECT_THAT(Floats(almost_grey.color, 4), ElementsAre(0.5f, 0.5f, 0.5f, 0.99f));

  // Without the uniform flag the repeat is taken as it is; a material id given replaces none.
  model_->mat_texuniform[0] = 0;
  EXPECT_THAT(Floats(renderables_->MakeMaterial(kvOBJ_GEOM, 0, nullptr).uv_scale, 3),
              ElementsAre(2, 3, 1));
  const kvrfMaterial_ without = renderables_->MakeMaterial(kvOBJ_GEOM, 0, nullptr, -1);
  EXPECT_EQ(without.color_texture, nullptr);
  EXPECT_THAT(Floats(without.uv_scale, 3), ElementsAre(1, 1, 1));
  EXPECT_THAT(Floats(without.color, 4), ElementsAre(0.5f, 0.5f, 0.5f, 1));

  // Transparency thins the dynamic objects only while its flag is on.
  model_->vis.map.alpha = 0.25f;
  kvvOption options;
  kvv_defaultOption(&options);
  options.flags[kvVIS_TRANSPARENT] = 1;
  renderables_->SetOptions(options);
  EXPECT_FLOAT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 0, nullptr).color[3], 0.25f);
  model_->geom_bodyid[0] = 0;
  EXPECT_FLOAT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 0, nullptr).color[3], 1);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, SelectionMarksTheObjectsOfABodyFlexOrSkin) {
  Build(ObjectsModel(3));
  kvData* d = Data();
  renderables_->SetSelection(kvOBJ_BODY, 2);
  renderables_->Update(d);
  EXPECT_TRUE(Get(kvOBJ_GEOM, 2)->material().selected);
  EXPECT_TRUE(Get(kvOBJ_SITE, 0)->material().selected);
  EXPECT_EQ(Get(kvOBJ_SITE, 0)->layer_mask(), 10);
  EXPECT_FALSE(Get(kvOBJ_GEOM, 1)->material().selected);
  EXPECT_EQ(Get(kvOBJ_GEOM, 1)->layer_mask(), 2);
  EXPECT_FALSE(Get(kvOBJ_FLEX, 0, 0)->material().selected);

  renderables_->SetSelection(kvOBJ_FLEX, 0);
  renderables_->Update(d);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(Get(kvOBJ_FLEX, 0, e)->layer_mask(), 10) << e;
  EXPECT_FALSE(Get(kvOBJ_GEOM, 2)->material().selected);

  renderables_->SetSelection(kvOBJ_SKIN, 0);
  renderables_->Update(d);
  EXPECT_TRUE(Get(kvOBJ_SKIN, 0)->material().selected);
  EXPECT_FALSE(Get(kvOBJ_FLEX, 0, 0)->material().selected);

  renderables_->SetSelection(0, -1);
  renderables_->Update(d);
  EXPECT_FALSE(Get(kvOBJ_SKIN, 0)->material().selected);
}

TEST_F(ModelRenderablesTest, OptionsAttachAndRemoveByGroupAndFlag) {
  Build(ObjectsModel(2));
  kvvOption options;
  kvv_defaultOption(&options);
  const std::unordered_set<Renderable*> initial = scene_.renderables();
  renderables_->SetOptions(options);
  EXPECT_EQ(scene_.renderables(), initial) << "the defaults again change nothing";

  // Geom group 0 off removes geoms 0 and 1, dynamic or not; the static flag off then on again
  // only brings back the static one once the group is on.
  options.geomgroup[0] = 0;
  renderables_->SetOptions(options);
  EXPECT_FALSE(Shown(Get(kvOBJ_GEOM, 0)));
  EXPECT_FALSE(Shown(Get(kvOBJ_GEOM, 1)));
  options.flags[kvVIS_STATIC] = 0;
  renderables_->SetOptions(options);
  options.geomgroup[0] = 1;
  renderables_->SetOptions(options);
  EXPECT_FALSE(Shown(Get(kvOBJ_GEOM, 0)));
  EXPECT_TRUE(Shown(Get(kvOBJ_GEOM, 1)));
  EXPECT_FALSE(Shown(Get(kvOBJ_SITE, 1))) << "the world's site goes with the static flag";
  options.flags[kvVIS_STATIC] = 1;
  renderables_->SetOptions(options);
  EXPECT_TRUE(Shown(Get(kvOBJ_GEOM, 0)));
  EXPECT_TRUE(Shown(Get(kvOBJ_SITE, 1)));

  // Flex, skin and actuator flags.
  options.flags[kvVIS_FLEXSKIN] = 0;
  options.flags[kvVIS_SKIN] = 0;
  options.flags[kvVIS_ACTUATOR] = 1;
  renderables_->SetOptions(options);
  EXPECT_FALSE(Shown(Get(kvOBJ_FLEX, 0, 0)));
  EXPECT_FALSE(Shown(Get(kvOBJ_SKIN, 0)));
  EXPECT_TRUE(Shown(Get(kvOBJ_ACTUATOR, 1, 0)));
  EXPECT_TRUE(Shown(Get(kvOBJ_ACTUATOR, 1, 1)));
  // A skin group switched while skins are off stays out, and comes back with the flag.
  options.skingroup[0] = 0;
  renderables_->SetOptions(options);
  options.skingroup[0] = 1;
  renderables_->SetOptions(options);
  EXPECT_FALSE(Shown(Get(kvOBJ_SKIN, 0)));
  options.flags[kvVIS_SKIN] = 1;
  renderables_->SetOptions(options);
  EXPECT_TRUE(Shown(Get(kvOBJ_SKIN, 0)));

  const std::unordered_set<Renderable*> now = scene_.renderables();
  renderables_->SetOptions(options);
  EXPECT_EQ(scene_.renderables(), now);
  EXPECT_EQ(std::memcmp(&renderables_->options(), &options, sizeof(options)), 0);

  renderables_->SetGroupVisibility(kvOBJ_JOINT, 0, true);
  EXPECT_THAT(errors_.messages(), ElementsAre("Unsupported object type: 3"));
}

// Tendon 0 through the model's sites at the given positions (one straight segment between each
// two), of grey colour and no material.
void ThroughSites(kvModel* m, kvData* d, const std::vector<double>& positions) {
  const int n = int(positions.size() / 3);
  d->ten_wrapadr[0] = 0;
  d->ten_wrapnum[0] = n;
  for (int i = 0; i < n; ++i) {
    d->wrap_obj[i] = -1;
    for (int k = 0; k < 3; ++k) d->wrap_xpos[3 * i + k] = positions[3 * i + k];
  }
  m->tendon_width[0] = 0.02;
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
  std::copy_n(grey, 4, m->tendon_rgba);
}

TestModelPtr TendonModel() {
  TestModelPtr m = testing::MakeModel([](kvModel& s) {
    s.ntendon = 1;
    s.nwrap = 2;
    s.njmax = 3;
  });
  m->tendon_matid[0] = -1;
  const float red[4] = {1, 0, 0, 1};
  std::copy_n(red, 4, m->vis.rgba.constraint);
  return m;
}

TEST_F(ModelRenderablesTest, TendonSegmentsFollowThePath) {
  Build(TendonModel());
  kvData* d = Data();
  ThroughSites(model_.get(), d, {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1});
  renderables_->Update(d);
  ASSERT_EQ(renderables_->TendonSegments(0), 3);
  Renderable* first = Get(kvOBJ_TENDON, 0, 0);
  Renderable* second = Get(kvOBJ_TENDON, 0, 1);
  EXPECT_TRUE(Shown(first));
  EXPECT_TRUE(Shown(second));
  EXPECT_EQ(first->geom_type(), kvGEOM_CAPSULE);
  EXPECT_THAT(Floats(first->trs().position, 3), ElementsAre(0, 0, 0.5f));
  EXPECT_THAT(Floats(first->trs().size, 3), ElementsAre(0.02f, 0.02f, 0.5f));
  EXPECT_THAT(Floats(second->trs().position, 3), ElementsAre(0.5f, 0, 1));

  ThroughSites(model_.get(), d, {0, 0, 0, 0, 0, 2});
  renderables_->Update(d);
  EXPECT_EQ(renderables_->TendonSegments(0), 1);
  EXPECT_EQ(Get(kvOBJ_TENDON, 0, 0), first) << "the first segment is kept";
  EXPECT_EQ(Get(kvOBJ_TENDON, 0, 1), nullptr);
  EXPECT_EQ(Members(), 1u) << "the others left the scene";
  EXPECT_THAT(Floats(first->trs().size, 3), ElementsAre(0.02f, 0.02f, 1));

  // Tendons off: segments made while they are off stay out of the scene.
  kvvOption options;
  kvv_defaultOption(&options);
  options.flags[kvVIS_TENDON] = 0;
  renderables_->SetOptions(options);
  EXPECT_FALSE(Shown(first));
  ThroughSites(model_.get(), d, {0, 0, 0, 0, 0, 1, 1, 0, 1});
  renderables_->Update(d);
  EXPECT_FALSE(Shown(Get(kvOBJ_TENDON, 0, 1)));
  options.flags[kvVIS_TENDON] = 1;
  renderables_->SetOptions(options);
  EXPECT_TRUE(Shown(Get(kvOBJ_TENDON, 0, 0)));
  EXPECT_TRUE(Shown(Get(kvOBJ_TENDON, 0, 1)));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, TendonLimitMixesInTheConstraintColour) {
  Build(TendonModel());
  kvData* d = Data();
  ThroughSites(model_.get(), d, {0, 0, 0, 0, 0, 1});
  // One equality row, then a limit row of another tendon, then this tendon's limit row.
  d->ne = 1;
  d->nl = 2;
  d->nefc = 3;
  const int types[3] = {kvCNSTR_LIMIT_TENDON, kvCNSTR_LIMIT_JOINT, kvCNSTR_LIMIT_TENDON};
  const int ids[3] = {0, 0, 0};
  for (int r = 0; r < 3; ++r) {
    d->efc_type[r] = types[r];
    d->efc_id[r] = ids[r];
    d->efc_KBIP[4 * r + 2] = 0.5 + r;
  }
  d->efc_KBIP[4 * 2 + 2] = 0.25;
  renderables_->Update(d);
  EXPECT_THAT(Floats(Get(kvOBJ_TENDON, 0, 0)->material().color, 4),
              Pointwise(FloatNear(1e-6), {0.625f, 0.375f, 0.375f, 1.0f}));

  struct Case {
    float rgba[4];
    int material;
  } keep[] = {
      {{0.5f, 0.5f, 0.5f, 0.9f}, -1}, {{0.2f, 0.5f, 0.5f, 1}, -1}, {{0.5f, 0.5f, 0.5f, 1}, 0}};
  for (const Case& c : keep) {
    std::copy_n(c.rgba, 4, model_->tendon_rgba);
    model_->tendon_matid[0] = c.material;
    renderables_->Update(d);
    EXPECT_THAT(Floats(Get(kvOBJ_TENDON, 0, 0)->material().color, 4), ElementsAreArray(c.rgba));
  }
}

TEST_F(ModelRenderablesTest, SliderCrankColoursAndPose) {
  TestModelPtr m = ObjectsModel();
  m->actuator_cranklength[1] = 1;
  m->stat.meansize = 0.5;
  m->vis.scale.slidercrank = 0.2f;
  const float crank[4] = {0, 1, 0, 1}, broken[4] = {1, 0, 1, 1};
  std::copy_n(crank, 4, m->vis.rgba.slidercrank);
  std::copy_n(broken, 4, m->vis.rgba.crankbroken);
  Build(std::move(m));
  kvData* d = Data();
  // The slider site at the origin along +z; the crank site at (x, 0, 0.5): D = 1 - x^2.
  for (int s = 0; s < 2; ++s) {
    for (int k = 0; k < 9; ++k) d->site_xmat[9 * s + k] = k % 4 == 0 ? 1 : 0;
  }
  struct Case {
    double x;
    bool reaches;
  } cases[] = {{0.6, true}, {1.0, true}, {1.5, false}};
  for (const Case& c : cases) {
    d->site_xpos[0] = c.x;
    d->site_xpos[2] = 0.5;
    renderables_->Update(d);
    Renderable* slider = Get(kvOBJ_ACTUATOR, 1, 0);
    Renderable* rod = Get(kvOBJ_ACTUATOR, 1, 1);
    EXPECT_THAT(Floats(slider->material().color, 4), ElementsAreArray(crank)) << c.x;
    EXPECT_THAT(Floats(rod->material().color, 4), ElementsAreArray(c.reaches ? crank : broken))
        << c.x;
    EXPECT_FLOAT_EQ(slider->trs().size[0], 0.1f);
    EXPECT_FLOAT_EQ(rod->trs().size[0], 0.05f);
  }
  // With D exactly 0 the slider ends level with the crank site; with x = 0.6 it ends at
  // 0.5 - 0.8 = -0.3, below its site.
  d->site_xpos[0] = 1.0;
  renderables_->Update(d);
  EXPECT_NEAR(Get(kvOBJ_ACTUATOR, 1, 0)->trs().size[2], 0.25f, 1e-6);
  d->site_xpos[0] = 0.6;
  renderables_->Update(d);
  EXPECT_NEAR(Get(kvOBJ_ACTUATOR, 1, 0)->trs().position[2], -0.15f, 1e-6);
  // The model's skin has no vertices: its builder says so on every update.
  EXPECT_THAT(errors_.messages(), Each(Eq("Mesh has no vertices.")));
}

TEST_F(ModelRenderablesTest, QualityChangesRemeshShapesAndHeightFields) {
  Build([&] {
    TestModelPtr model = testing::MakeModel([](kvModel& s) {
      s.nbody = 2;
      s.ngeom = 2;
      s.nhfield = 1;
      s.nhfielddata = 9;
    });
    model->hfield_nrow[0] = model->hfield_ncol[0] = 3;
    const double size[4] = {1, 1, 0.2, 0.1};
    std::copy_n(size, 4, model->hfield_size);
    std::fill_n(model->hfield_data, 9, 0.5f);
    model->geom_type[0] = kvGEOM_HFIELD;
    model->geom_dataid[0] = 0;
    model->geom_type[1] = kvGEOM_SPHERE;
    model->geom_bodyid[1] = 1;
    model->vis.quality.numquads = 1;
    model->vis.quality.numslices = 8;
    model->vis.quality.numstacks = 4;
    return model;
  }());
  kvData* d = Data();
  const Mesh* field = resources_->GetHeightField(0);
  const Mesh* sphere = Get(kvOBJ_GEOM, 1)->parts().at(0).mesh;
  ASSERT_EQ(Get(kvOBJ_GEOM, 0)->parts().at(0).mesh, field);

  model_->vis.quality.numslices = 12;
  renderables_->Update(d);
  EXPECT_EQ(resources_->GetHeightField(0), field) << "slices leave height fields alone";
  EXPECT_NE(Get(kvOBJ_GEOM, 1)->parts().at(0).mesh, sphere);
  EXPECT_EQ(renderables_->quality(), (std::array<int, 3>{4, 12, 1}));

  model_->vis.quality.numquads = 3;
  renderables_->Update(d);
  EXPECT_NE(resources_->GetHeightField(0), nullptr);
  EXPECT_EQ(Get(kvOBJ_GEOM, 0)->parts().at(0).mesh, resources_->GetHeightField(0))
      << "the geom draws the rebuilt height field";
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, QualityChangesRemeshSitesAndSliderCranks) {
  Build(ObjectsModel());
  const Mesh* site = Get(kvOBJ_SITE, 0)->parts().at(0).mesh;
  const Mesh* slider = Get(kvOBJ_ACTUATOR, 1, 0)->parts().at(0).mesh;
  const Mesh* crank = Get(kvOBJ_ACTUATOR, 1, 1)->parts().at(0).mesh;
  model_->vis.quality.numstacks += 2;
  renderables_->Update(Data());
  EXPECT_NE(Get(kvOBJ_SITE, 0)->parts().at(0).mesh, site);
  EXPECT_NE(Get(kvOBJ_ACTUATOR, 1, 0)->parts().at(0).mesh, slider);
  EXPECT_NE(Get(kvOBJ_ACTUATOR, 1, 1)->parts().at(0).mesh, crank);
  EXPECT_EQ(Get(kvOBJ_ACTUATOR, 1, 0)->geom_type(), kvGEOM_CYLINDER);
  EXPECT_EQ(Get(kvOBJ_ACTUATOR, 1, 1)->geom_type(), kvGEOM_CAPSULE);
}

TEST_F(ModelRenderablesTest, GeomsAndSitesArePosedFromTheData) {
  TestModelPtr m = TexturedModel();
  Build(std::move(m));
  kvData* d = Data();
  const double turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // a quarter turn about z, row-major
  std::copy_n(turned, 9, d->geom_xmat);
  d->geom_xpos[0] = 1, d->geom_xpos[1] = 2, d->geom_xpos[2] = 3;
  model_->geom_castshadow[0] = 0;
  renderables_->Update(d);
  const Renderable::Trs& trs = Get(kvOBJ_GEOM, 0)->trs();
  EXPECT_THAT(Floats(trs.position, 3), ElementsAre(1, 2, 3));
  // Column-major: the first column is the image of x, (0, 1, 0).
  EXPECT_THAT(Floats(trs.rotation, 9), ElementsAre(0, 1, 0, -1, 0, 0, 0, 0, 1));
  EXPECT_FALSE(Get(kvOBJ_GEOM, 0)->params().cast_shadow);
}

TEST_F(ModelRenderablesTest, MeshSitesTakeTheMeshOffsets) {
  // A site on mesh 0, whose vertices are stored 2 along x from, and turned a quarter about z
  // against, the mesh's frame.
  TestModelPtr m = testing::TriangleMeshModel({0, 0, 0, 1, 0, 0, 0, 1, 0},
                                              {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 2});
  TestModelPtr with_mesh = testing::MakeModel([](kvModel& s) {
    s.nbody = 2;
    s.nsite = 1;
    s.nmesh = 1;
    s.nmeshvert = 3;
    s.nmeshnormal = 3;
    s.nmeshface = 1;
  });
  std::copy_n(m->mesh_vert, 9, with_mesh->mesh_vert);
  std::copy_n(m->mesh_normal, 9, with_mesh->mesh_normal);
  std::copy_n(m->mesh_face, 3, with_mesh->mesh_face);
  std::copy_n(m->mesh_face, 3, with_mesh->mesh_facenormal);
  std::copy_n(m->mesh_face, 3, with_mesh->mesh_facetexcoord);
  with_mesh->mesh_vertnum[0] = with_mesh->mesh_normalnum[0] = 3;
  with_mesh->mesh_facenum[0] = 1;
  with_mesh->mesh_texcoordadr[0] = -1;
  with_mesh->mesh_graphadr[0] = -1;
  with_mesh->mesh_pos[0] = 2;
  with_mesh->mesh_quat[0] = std::sqrt(0.5);
  with_mesh->mesh_quat[3] = std::sqrt(0.5);
  with_mesh->site_type[0] = kvGEOM_MESH;
  with_mesh->site_dataid[0] = 0;
  with_mesh->site_bodyid[0] = 1;
  Build(std::move(with_mesh));
  kvData* d = Data();
  const double turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // the site: a quarter turn about z
  std::copy_n(turned, 9, d->site_xmat);
  d->site_xpos[0] = 1;
  renderables_->Update(d);
  const Renderable::Trs& trs = Get(kvOBJ_SITE, 0)->trs();
  EXPECT_THAT(Floats(trs.position, 3), Pointwise(FloatNear(1e-6), {1.0f, 2.0f, 0.0f}));
  // Two quarter turns: a half turn about z.
  EXPECT_THAT(Floats(trs.rotation, 9),
              Pointwise(FloatNear(1e-6), {-1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(Get(kvOBJ_SITE, 0)->parts().at(0).mesh, resources_->GetMesh(0));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, FlexSurfacesAndSkinsGetMeshesEachUpdate) {
  testing::Flex square = testing::MakeFlex(testing::Square({-1, -1}));
  Build(std::move(square.m));
  data_ = std::move(square.d);
  ASSERT_NE(Get(kvOBJ_FLEX, 0, 0), nullptr);
  EXPECT_TRUE(Get(kvOBJ_FLEX, 0, 0)->parts().empty()) << "no mesh before the first update";
  renderables_->Update(data_.get());
  const Mesh* first = renderables_->FlexMesh(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Get(kvOBJ_FLEX, 0, 0)->parts().at(0).mesh, first);
  renderables_->Update(data_.get());
  EXPECT_EQ(Get(kvOBJ_FLEX, 0, 0)->parts().at(0).mesh, renderables_->FlexMesh(0));

  // While flex renderables are off they are neither rebuilt nor shown.
  kvvOption options;
  kvv_defaultOption(&options);
  options.flags[kvVIS_FLEXSKIN] = 0;
  renderables_->SetOptions(options);
  const Mesh* kept = renderables_->FlexMesh(0);
  renderables_->Update(data_.get());
  EXPECT_EQ(renderables_->FlexMesh(0), kept);
  EXPECT_FALSE(Shown(Get(kvOBJ_FLEX, 0, 0)));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, SkinsGetTheirMeshWhateverTheOptions) {
  testing::Skin skin = testing::MakeSkin(1.0f, 1);
  skin.m->skin_matid[0] = -1;
  Build(std::move(skin.m));
  data_ = std::move(skin.d);
  kvvOption options;
  kvv_defaultOption(&options);
  options.flags[kvVIS_SKIN] = 0;
  renderables_->SetOptions(options);
  renderables_->Update(data_.get());
  ASSERT_NE(renderables_->SkinMesh(0), nullptr);
  EXPECT_EQ(Get(kvOBJ_SKIN, 0)->parts().at(0).mesh, renderables_->SkinMesh(0));
  EXPECT_FALSE(Shown(Get(kvOBJ_SKIN, 0)));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

// A rod of `edges` edges along x, one element per edge (elements listed in reverse order, so
// finding an edge's element needs the search), with box half-sizes (0.02, 0.03) when `box`.
TestModelPtr RodModel(int edges, bool box) {
  TestModelPtr m = testing::MakeModel([&](kvModel& s) {
    s.nflex = 1;
    s.nflexvert = edges + 1;
    s.nflexedge = edges;
    s.nflexelem = edges;
    s.nflexelemdata = 2 * edges;
  });
  m->flex_dim[0] = 1;
  m->flex_vertnum[0] = edges + 1;
  m->flex_edgenum[0] = edges;
  m->flex_elemnum[0] = edges;
  m->flex_radius[0] = 0.01;
  for (int e = 0; e < edges; ++e) {
    m->flex_edge[2 * e] = e;
    m->flex_edge[2 * e + 1] = e + 1;
    const int k = edges - 1 - e;
    m->flex_elem[2 * k] = e + 1;
    m->flex_elem[2 * k + 1] = e;
    m->flex_elemmatid[k] = -1;
  }
  if (box) {
    m->flex_rodsize[0] = 0.02;
    m->flex_rodsize[1] = 0.03;
  }
  return m;
}

TEST_F(ModelRenderablesTest, RodsAreBoxesOrCapsules) {
  for (bool box : {false, true}) {
    renderables_.reset();
    resources_.reset();
    data_.reset();
    Build(RodModel(5, box));
    ASSERT_NE(Get(kvOBJ_FLEX, 0, 4), nullptr);
    EXPECT_EQ(Get(kvOBJ_FLEX, 0, 5), nullptr);
    EXPECT_EQ(renderables_->FlexIsBox(0), box);
    EXPECT_EQ(Get(kvOBJ_FLEX, 0, 0)->geom_type(), box ? kvGEOM_BOX : kvGEOM_CAPSULE);
    kvData* d = Data();
    for (int v = 0; v < 6; ++v) d->flexvert_xpos[3 * v] = 0.5 * v;
    renderables_->Update(d);
    const Renderable::Trs& trs = Get(kvOBJ_FLEX, 0, 2)->trs();
    EXPECT_THAT(Floats(trs.position, 3), Pointwise(FloatNear(1e-6), {1.25f, 0.0f, 0.0f}));
    // Local z along the rod: the third column of the column-major rotation is +x or -x.
    EXPECT_NEAR(std::abs(trs.rotation[6]), 1, 1e-6) << box;
    const std::vector<float> size =
        box ? std::vector<float>{0.02f, 0.03f, 0.25f} : std::vector<float>{0.01f, 0.01f, 0.25f};
    EXPECT_THAT(Floats(trs.size, 3), Pointwise(FloatNear(1e-6), size)) << box;
  }
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, IslandColours) {
  // Body 1 has dof 0 in tree 0; body 2 has dof 1 in tree 1; geoms 0 and 1 sit on them.
  Build([] {
    TestModelPtr model = testing::MakeModel([](kvModel& s) {
      s.nbody = 3;
      s.ngeom = 2;
      s.ntree = 2;
      s.nv = 2;
      s.ntendon = 1;
      s.nwrap = 1;
    });
    for (int b = 1; b < 3; ++b) {
      model->body_dofnum[b] = 1;
      model->body_dofadr[b] = b - 1;
      model->dof_treeid[b - 1] = b - 1;
      model->tree_dofadr[b - 1] = b - 1;
      model->geom_bodyid[b - 1] = b;
    }
    model->tendon_matid[0] = -1;
    return model;
  }());
  kvData* d = Data();
  kvvOption options;
  kvv_defaultOption(&options);
  options.flags[kvVIS_ISLAND] = 1;
  renderables_->SetOptions(options);

  // Islands from the data: dof 1 in island 0, which starts at dof 1.
  d->nisland = 1;
  d->dof_island[0] = -1;
  d->dof_island[1] = 0;
  d->island_dofadr[0] = 1;
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 1, d).island_id, 1);
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 1, d).sleep_state, kvSLEEP_AWAKE);
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 0, d).island_id, -1) << "sleep not enabled";
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 1, nullptr).island_id, -1) << "no data";

  // No islands; with sleep enabled a sleeping body takes the first tree of its sleep cycle.
  d->nisland = 0;
  model_->opt.enableflags |= kvENBL_SLEEP;
  d->body_awake[2] = 0;
  d->tree_asleep[0] = 1;
  d->tree_asleep[1] = 0;
  const kvrfMaterial_ asleep = renderables_->MakeMaterial(kvOBJ_GEOM, 1, d);
  EXPECT_EQ(asleep.island_id, 0);
  EXPECT_EQ(asleep.sleep_state, kvSLEEP_ASLEEP);
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 0, d).island_id, 0);

  // Tendons take no island without the data's islands.
  ThroughSites(model_.get(), d, {0, 0, 0, 0, 0, 1});
  d->ten_efcadr[0] = 0;
  renderables_->Update(d);
  EXPECT_EQ(Get(kvOBJ_TENDON, 0, 0)->material().island_id, -1);
  EXPECT_EQ(Get(kvOBJ_TENDON, 0, 0)->material().sleep_state, kvSLEEP_NONE);

  // Islands off: nothing.
  options.flags[kvVIS_ISLAND] = 0;
  renderables_->SetOptions(options);
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 1, d).island_id, -1);
  EXPECT_EQ(renderables_->MakeMaterial(kvOBJ_GEOM, 1, d).sleep_state, kvSLEEP_NONE);
}

TEST_F(ModelRenderablesTest, ConvexHullsReplaceMeshesWhileTheirFlagIsOn) {
  // Mesh 1 has a stored hull of one triangle, mesh 0 none; geom 0 draws mesh 1, geom 1 mesh 0.
  Build([] {
    TestModelPtr m = testing::MakeModel([](kvModel& s) {
      s.nbody = 2;
      s.ngeom = 2;
      s.nmesh = 2;
      s.nmeshvert = 3;
      s.nmeshnormal = 3;
      s.nmeshface = 1;
      s.nmeshgraph = 2 + 9 + 3 + 3;
    });
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::copy_n(vertices, 9, m->mesh_vert);
    for (int v = 0; v < 3; ++v) m->mesh_normal[3 * v + 2] = 1;
    for (int i = 0; i < 2; ++i) {
      m->mesh_vertnum[i] = m->mesh_normalnum[i] = 3;
      m->mesh_facenum[i] = 1;
      m->mesh_texcoordadr[i] = -1;
      m->geom_type[i] = kvGEOM_MESH;
      m->geom_dataid[i] = 1 - i;
      m->geom_bodyid[i] = 1;
    }
    for (int k = 0; k < 3; ++k) m->mesh_face[k] = m->mesh_facenormal[k] = k;
    m->mesh_graphadr[0] = -1;
    m->mesh_graphadr[1] = 0;
    m->mesh_graph[0] = 3;
    m->mesh_graph[1] = 1;
    for (int k = 0; k < 3; ++k) m->mesh_graph[14 + k] = k;
    return m;
  }());
  ASSERT_NE(resources_->GetConvexHull(1), nullptr);
  auto drawn = [&](int g) { return Get(kvOBJ_GEOM, g)->parts().at(0).mesh; };
  EXPECT_EQ(drawn(0), resources_->GetMesh(1));
  EXPECT_THAT(Floats(Get(kvOBJ_GEOM, 0)->trs().size, 3), ElementsAre(1, 1, 1));
  kvvOption options;
  kvv_defaultOption(&options);
  options.flags[kvVIS_CONVEXHULL] = 1;
  renderables_->SetOptions(options);
  EXPECT_EQ(drawn(0), resources_->GetConvexHull(1));
  EXPECT_EQ(drawn(1), resources_->GetMesh(0)) << "a mesh without a hull keeps drawing itself";
  options.flags[kvVIS_CONVEXHULL] = 0;
  renderables_->SetOptions(options);
  EXPECT_EQ(drawn(0), resources_->GetMesh(1));
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(ModelRenderablesTest, ReportsWhatItCannotDraw) {
  Build(ObjectsModel());
  errors_.Clear();
  // An actuator that became a slider-crank after construction has nothing to draw it with.
  model_->actuator_trntype[0] = kvTRN_SLIDERCRANK;
  renderables_->Update(Data());
  EXPECT_THAT(errors_.messages(), ::testing::Contains("Slider/crank not found: 0"));
  errors_.Clear();
  renderables_->Update(nullptr);
  EXPECT_THAT(errors_.messages(), ElementsAre("Update needs step data."));

  // Geom types a model geom cannot be drawn as.
  errors_.Clear();
  Renderable* r = Get(kvOBJ_GEOM, 1);
  SetModelGeomMesh(r, resources_.get(), kvGEOM_FLEX, -1);
  SetModelGeomMesh(r, resources_.get(), kvGEOM_SKIN, -1);
  SetModelGeomMesh(r, resources_.get(), kvNGEOMTYPES, -1);
  SetModelGeomMesh(r, resources_.get(), kvGEOM_MESH, -1);
  SetModelGeomMesh(r, resources_.get(), kvGEOM_LABEL, -1);
  EXPECT_THAT(errors_.messages(),
              ElementsAre("Flex meshes should be handled separately.",
                          "Skin meshes should be handled separately.", "Unsupported geom type: 9",
                          "Cannot set mesh to nullptr."));
}

TEST_F(ModelRenderablesTest, SegmentPoses) {
  Build(ObjectsModel());
  Renderable* r = Get(kvOBJ_GEOM, 1);
  struct Case {
    float from[3], to[3];
    std::vector<float> position, rotation, size;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 2}, {0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1f, 0.1f, 1}},
      {{0, 0, 2}, {0, 0, 0}, {0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0.1f, 0.1f, 1}},
      {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}, {0.1f, 0.1f, 1}},
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.1f, 0.1f, 0}},
  };
  for (const Case& c : cases) {
    SetSegmentPose(r, c.from, c.to, 0.1f);
    EXPECT_THAT(Floats(r->trs().position, 3), Pointwise(FloatNear(1e-6), c.position));
    EXPECT_THAT(Floats(r->trs().rotation, 9), Pointwise(FloatNear(1e-6), c.rotation));
    EXPECT_THAT(Floats(r->trs().size, 3), Pointwise(FloatNear(1e-6), c.size));
  }
}

}  // namespace
}  // namespace kinevo
