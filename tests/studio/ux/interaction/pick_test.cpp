#include "studio/ux/interaction/pick.h"

#include <gtest/gtest.h>
#include <kinevo/kvtest.h>

#include <cmath>

#include "tests/studio/ux/interaction/interaction_fixture.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::DownCamera;
using kinevo::testing::MakeScene;
using kinevo::testing::Scene;
using kinevo::testing::SceneSpec;

class PickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvv_defaultOption(&opt_);
    opt_.flags[kvVIS_SKIN] = 1;
    opt_.flags[kvVIS_FLEXFACE] = 1;
    cam_ = DownCamera(5);
    kvtest_rayClearScript();
  }
  void TearDown() override { kvtest_rayClearScript(); }
  PickResult Centre(const Scene& s) {
    return Pick(s.m.get(), s.d.get(), &cam_, 0.5f, 0.5f, 1.5f, &opt_);
  }
  kvvOption opt_;
  kvvCamera cam_;
};

void ExpectMiss(const PickResult& r) {
  EXPECT_EQ(r.dist, -1);
  EXPECT_EQ(r.body, -1);
  EXPECT_EQ(r.geom, -1);
  EXPECT_EQ(r.flex, -1);
  EXPECT_EQ(r.skin, -1);
  for (double p : r.point) EXPECT_EQ(p, 0);
}

TEST_F(PickTest, EmptySpaceIsAMiss) {
  Scene s = MakeScene({.bodies = 1, .sphere = true, .skins = 1, .flexes = 1});
  s.d->geom_xpos[0] = 10;                                       // the sphere off to the side
  s.d->xpos[3] = 10;                                            // the skin too
  for (int v = 0; v < 3; v++) s.d->flexvert_xpos[3 * v] += 10;  // and the flex
  ExpectMiss(Centre(s));
}

TEST_F(PickTest, AGeomHitNamesItsBodyAndPoint) {
  Scene s = MakeScene({.bodies = 2, .sphere = true});
  s.m->geom_bodyid[0] = 2;
  PickResult r = Centre(s);
  EXPECT_NEAR(r.dist, 4.5, 1e-9);
  EXPECT_EQ(r.geom, 0);
  EXPECT_EQ(r.body, 2);
  EXPECT_EQ(r.flex, -1);
  EXPECT_EQ(r.skin, -1);
  EXPECT_NEAR(r.point[2], 0.5, 1e-9);
  // Off the centre of the view the ray leaves the sphere aside.
  ExpectMiss(Pick(s.m.get(), s.d.get(), &cam_, 0.95f, 0.5f, 1.5f, &opt_));
}

TEST_F(PickTest, OrthographicRaysAreParallel) {
  Scene s = MakeScene({.bodies = 1, .sphere = true});
  cam_.orthographic = 1;
  float zver[2], zhor[2], zclip[2];
  kvv_cameraFrustum(zver, zhor, zclip, s.m.get(), &cam_);
  // With y = 0.25 the ray runs a quarter of the view height above the axis: beside a small sphere.
  s.m->geom_size[0] = 0.1;
  double up[3];
  kvv_cameraFrame(nullptr, nullptr, up, nullptr, s.d.get(), &cam_);
  double offset = (zver[0] + zver[1]) * 0.25;
  for (int i = 0; i < 3; i++) s.d->geom_xpos[i] = offset * up[i];
  PickResult r = Pick(s.m.get(), s.d.get(), &cam_, 0.5f, 0.25f, 1.0f, &opt_);
  EXPECT_EQ(r.geom, 0);
  EXPECT_NEAR(r.dist, 4.9, 1e-6);
}

TEST_F(PickTest, NearestWinsAndTiesKeepGeomThenFlexThenSkin) {
  Scene s = MakeScene({.bodies = 1, .skins = 1, .flexes = 1});
  s.d->xpos[3 + 2] = 1;  // the skin at z = 1, 4 from the head
  for (int v = 0; v < 3; v++) s.d->flexvert_xpos[3 * v + 2] = 1;  // the flex at the same height
  PickResult r = Centre(s);
  EXPECT_EQ(r.flex, 0) << "flex and skin at one distance: the flex wins";
  EXPECT_EQ(r.skin, -1);
  EXPECT_EQ(r.body, 1);
  const double tie = r.dist;
  EXPECT_NEAR(tie, 4.0, 1e-9);

  kvtest_rayScript(tie, 0, 0, 0, 1);  // a geom at exactly that distance
  s = MakeScene({.bodies = 1, .sphere = true, .skins = 1, .flexes = 1});
  s.d->xpos[3 + 2] = 1;
  for (int v = 0; v < 3; v++) s.d->flexvert_xpos[3 * v + 2] = 1;
  r = Centre(s);
  EXPECT_EQ(r.geom, 0) << "geom before flex and skin";
  EXPECT_EQ(r.flex, -1);
  EXPECT_EQ(r.skin, -1);

  kvtest_rayScript(tie + 1e-9, 0, 0, 0, 1);  // the geom just behind
  r = Centre(s);
  EXPECT_EQ(r.geom, -1);
  EXPECT_EQ(r.flex, 0);

  for (int v = 0; v < 3; v++) s.d->flexvert_xpos[3 * v + 2] = 0.5;  // the flex lower down
  kvtest_rayScript(tie, 0, 0, 0, 1);
  s.m->geom_bodyid[0] = 1;
  kvtest_rayClearScript();
  s.d->geom_xpos[0] = 10;  // the sphere out of the way
  r = Centre(s);
  EXPECT_EQ(r.skin, 0) << "the skin is nearer now";
  EXPECT_EQ(r.flex, -1);
  EXPECT_NEAR(r.dist, 4.0, 1e-9);
}

TEST_F(PickTest, SkinsArePickedFromTheirOwnPositionsAndGroups) {
  Scene s = MakeScene({.bodies = 2, .skins = 2});
  s.d->xpos[3 + 0] = 10;  // skin 0 (body 1) off to the side
  s.d->xpos[6 + 2] = 2;   // skin 1 (body 2) at z = 2
  PickResult r = Centre(s);
  EXPECT_EQ(r.skin, 1);
  EXPECT_EQ(r.body, 2);
  EXPECT_NEAR(r.dist, 3.0, 1e-6);
  // The point is the nearest vertex of the hit face, skinned by skin 1's bone alone.
  EXPECT_NEAR(r.point[2], 2.0, 1e-6);
  EXPECT_NEAR(std::fabs(r.point[0]) + std::fabs(r.point[1]), r.point[0] == 0 ? 1 : 2, 1e-6);

  s.m->skin_group[1] = 4;  // a hidden group
  ExpectMiss(Centre(s));
  s.m->skin_group[1] = 99;  // clamped to group 5, hidden too
  ExpectMiss(Centre(s));
  opt_.skingroup[5] = 1;
  EXPECT_EQ(Centre(s).skin, 1);
  opt_.flags[kvVIS_SKIN] = 0;
  ExpectMiss(Centre(s));
}

TEST_F(PickTest, InflatedSkinsMoveAlongTheirNormals) {
  Scene s = MakeScene({.bodies = 1, .skins = 1});
  s.m->skin_inflate[0] = 0.25f;  // the face looks up (+z): 0.25 nearer the camera
  PickResult r = Centre(s);
  EXPECT_NEAR(r.dist, 4.75, 1e-6);
  EXPECT_NEAR(r.point[2], 0.25, 1e-6);
}

TEST_F(PickTest, TheHeaviestBoneNamesTheBody) {
  // Skin 0 takes both bones (bodies 1 and 2); skin 1 is hidden.
  Scene s = MakeScene({.bodies = 2, .skins = 2});
  s.m->skin_group[1] = 5;
  s.m->skin_bonenum[0] = 2;
  struct Case {
    float w1, w2;
    int body;
  };
  for (const Case& c : {Case{0.3f, 0.7f, 2}, Case{0.7f, 0.3f, 1}, Case{0.5f, 0.5f, 1}}) {
    for (int v = 0; v < 3; v++) {
      s.m->skin_bonevertweight[v] = c.w1;
      s.m->skin_bonevertweight[3 + v] = c.w2;
    }
    PickResult r = Centre(s);
    EXPECT_EQ(r.skin, 0);
    EXPECT_EQ(r.body, c.body) << c.w1 << " / " << c.w2;
  }
}

TEST_F(PickTest, AFixedCameraOutsideTheModelPicksNothing) {
  Scene s = MakeScene({.bodies = 1, .sphere = true});
  cam_.type = kvCAMERA_FIXED;
  cam_.fixedcamid = 3;
  ExpectMiss(Centre(s));
}

}  // namespace
}  // namespace kinevo::studio
