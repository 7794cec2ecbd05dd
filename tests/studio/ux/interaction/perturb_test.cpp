/*
 * Checks how a selected body is dragged with the mouse. InitPerturb takes the reference pose, mass
 * and scale from the body and the camera, and MovePerturb then shifts or turns that reference, so
 * the tests call them in this order. Two further functions return a message when a selection
 * points outside the model. Refusals are checked by that text, by the return value and by
 * comparing the bytes of the struct before and after. The poses come from one kv_forward run and
 * stay fixed, since no test steps the simulation.
 */
#include "studio/ux/interaction/perturb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/studio/ux/interaction/interaction_fixture.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::DownCamera;
using kinevo::testing::LogCatcher;
using kinevo::testing::ParseScene;
using kinevo::testing::Scene;

// A free-floating 2 kg box at (0, 0, 1) and a hinged arm.
constexpr const char* kModel = R"({
  "worldbody": {"bodies": [
    {"name": "box", "pos": [0, 0, 1], "joints": [{"type": "free"}],
     "inertial": {"mass": 2, "diaginertia": [0.1, 0.1, 0.1]},
     "geoms": [{"type": "box", "size": [0.1, 0.1, 0.1]}]},
    {"name": "arm", "pos": [1, 0, 1], "joints": [{"type": "hinge", "axis": [0, 1, 0]}],
     "geoms": [{"type": "capsule", "size": [0.05, 0.3]}]}
  ]}})";

// The angle of the turn from one unit quaternion to the other, between 0 and pi. A quaternion and
// its negative are the same rotation, hence fabs; min keeps a dot product rounded above 1 from
// making acos return NaN. For a quarter turn the dot is cos 45 degrees, and twice 45 gives 90.
double AngleBetween(const double a[4], const double b[4]) {
  double dot = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
  return 2 * std::acos(std::min(1.0, dot));
}

class PerturbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = ParseScene(kModel);
    cam_ = DownCamera(5);
    kvv_defaultPerturb(&pert_);
    // Body 0 is the world, so 1 is the box and 2 the arm. The camera is at height 5 and the box at
    // 1, which gives the depth of 4 used below.
    pert_.select = 1;
  }
  Scene scene_;
  kvvCamera cam_;
  kvvPerturb pert_;
};

TEST_F(PerturbTest, InitTakesTheBodyPoseMassAndScale) {
  pert_.localpos[0] = 0.1;
  ASSERT_TRUE(InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_TRANSLATE));
  const kvData* d = scene_.d.get();
  // Offset 3 skips the world's three numbers and lands on body 1's centre of mass.
  for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(pert_.refpos[i], d->xipos[3 + i]);
  // The selected point is the body position plus localpos: (0, 0, 1) and 0.1 along x of an
  // unturned body.
  EXPECT_NEAR(pert_.refselpos[0], 0.1, 1e-12);
  EXPECT_NEAR(pert_.refselpos[2], 1.0, 1e-12);
  EXPECT_NEAR(pert_.refquat[0], 1.0, 1e-12);
  EXPECT_EQ(pert_.active, kvPERT_TRANSLATE);
  // A free body seen at its centre of mass weighs its mass; off the centre its inertia lowers it.
  pert_.localpos[0] = 0;
  InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_TRANSLATE);
  EXPECT_NEAR(pert_.localmass, 2.0, 1e-9);
  // Perspective: (vb + vt) / near per unit of depth; the box is 4 below the head.
  float zver[2], zhor[2], zclip[2];
  kvv_cameraFrustum(zver, zhor, zclip, scene_.m.get(), &cam_);
  EXPECT_NEAR(pert_.scale, (zver[0] + zver[1]) / zclip[0] * 4.0, 1e-6);
  // Orthographic: 0.15 (vb + vt) per unit of depth.
  cam_.orthographic = 1;
  // Read again after the switch, so that the expected value and InitPerturb describe the same
  // camera.
  kvv_cameraFrustum(zver, zhor, zclip, scene_.m.get(), &cam_);
  InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_TRANSLATE);
  EXPECT_NEAR(pert_.scale, 0.15 * (zver[0] + zver[1]) * 4.0, 1e-6);
}

TEST_F(PerturbTest, ATooSmallNearPlaneGivesScaleZeroAndAMessage) {
  // The perspective scale divides by the near distance. A near plane at 0 yields scale 0 and a
  // message, and InitPerturb still returns true.
  scene_.m->vis.map.znear = 0;
  LogCatcher log;
  ASSERT_TRUE(InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_TRANSLATE));
  EXPECT_EQ(pert_.scale, 0);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"kvvScene frustum_near too small"});
}

TEST_F(PerturbTest, InitRefusesUntouchedWhatItReadsOutsideTheModel) {
  struct Case {
    const char* name;
    int select, flex, camtype, camid;
    const char* error;
  };
  // The world counts as a body, so 0 to 2 are valid. A flex of -1 means none is selected, while
  // flex 0 is refused because the model has no flexes.
  const Case cases[] = {
      {"no body", -1, -1, kvCAMERA_FREE, -1, "selected body -1 is outside the model's 3 bodies"},
      {"body past the end", 3, -1, kvCAMERA_FREE, -1,
       "selected body 3 is outside the model's 3 bodies"},
      {"flex", 1, 0, kvCAMERA_FREE, -1, "selected flex 0 is outside the model's 0 flexes"},
      {"fixed camera", 1, -1, kvCAMERA_FIXED, 0, "fixed camera 0 is outside the model's 0 cameras"},
  };
  for (const Case& c : cases) {
    kvvPerturb pert = pert_;
    pert.select = c.select;
    pert.flexselect = c.flex;
    kvvCamera cam = cam_;
    cam.type = c.camtype;
    cam.fixedcamid = c.camid;
    EXPECT_EQ(PerturbSelectionError(scene_.m.get(), &pert, &cam), c.error) << c.name;
    kvvPerturb before = pert;
    EXPECT_FALSE(InitPerturb(scene_.m.get(), scene_.d.get(), &cam, &pert, 1)) << c.name;
    EXPECT_EQ(std::memcmp(&before, &pert, sizeof(pert)), 0) << c.name;
  }
  EXPECT_EQ(PerturbSelectionError(scene_.m.get(), &pert_, &cam_), "");
  // The skin selection is read by neither call.
  pert_.skinselect = 4;
  // The model has no skins, so 4 would be out of range if it were checked.
  EXPECT_TRUE(InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, 1));
  EXPECT_TRUE(MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvMOUSE_MOVE_V, 0.1, 0));
}

TEST_F(PerturbTest, MoveChecksOnlyWhatItsActionReads) {
  ASSERT_TRUE(InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_TRANSLATE));
  // A known scale other than 0 makes sure that an accepted move changes the struct, which the byte
  // comparison below relies on.
  pert_.scale = 1;
  struct Case {
    const char* name;
    int select, flex, camtype, action;
    const char* error;  // "" when the move is made
  };
  // Only the moves along the body need a valid body. Rotation accepts a missing one and then goes
  // without its limit, and a flex index is not looked at. Zoom changes nothing, yet it is still
  // refused when its fixed camera does not exist.
  const Case cases[] = {
      {"no body, camera-aligned move", -1, -1, kvCAMERA_FREE, kvMOUSE_MOVE_V, ""},
      {"no body, rotation (not limited)", -1, -1, kvCAMERA_FREE, kvMOUSE_ROTATE_H, ""},
      {"body past the end, rotation", 3, -1, kvCAMERA_FREE, kvMOUSE_ROTATE_V, ""},
      {"flex past the end, move", 1, 5, kvCAMERA_FREE, kvMOUSE_MOVE_H, ""},
      {"no body, move along the body", -1, -1, kvCAMERA_FREE, kvMOUSE_MOVE_V_REL,
       "selected body -1 is outside the model's 3 bodies"},
      {"body past the end, move along the body", 3, -1, kvCAMERA_FREE, kvMOUSE_MOVE_H_REL,
       "selected body 3 is outside the model's 3 bodies"},
      {"fixed camera, zoom", 1, -1, kvCAMERA_FIXED, kvMOUSE_ZOOM,
       "fixed camera 0 is outside the model's 0 cameras"},
  };
  for (const Case& c : cases) {
    kvvPerturb pert = pert_;
    pert.select = c.select;
    pert.flexselect = c.flex;
    kvvCamera cam = cam_;
    cam.type = c.camtype;
    cam.fixedcamid = 0;
    EXPECT_EQ(MovePerturbSelectionError(scene_.m.get(), &pert, &cam, c.action), c.error) << c.name;
    kvvPerturb before = pert;
    // One flag ties three results together: no error text, a return value of true and a changed
    // struct must all agree.
    const bool made = *c.error == '\0';
    EXPECT_EQ(MovePerturb(scene_.m.get(), scene_.d.get(), &cam, &pert, c.action, 0.1, 0.1), made)
        << c.name;
    EXPECT_EQ(std::memcmp(&before, &pert, sizeof(pert)) != 0, made) << c.name;
  }
}

TEST_F(PerturbTest, ZoomAndUnknownActionsChangeNothing) {
  InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_TRANSLATE);
  kvvPerturb before = pert_;
  {
    // The inner scope ends this catcher before the next one starts, so zoom's silence and the
    // unknown action's messages are checked apart.
    LogCatcher log;
    MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvMOUSE_ZOOM, 0.3, 0.3);
    EXPECT_TRUE(log.messages().empty());
  }
  LogCatcher log;
  MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, 0, 0.3, 0.3);
  // The copy was taken before both moves, so this one comparison covers the zoom as well.
  EXPECT_EQ(std::memcmp(&before, &pert_, sizeof(pert_)), 0);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"unexpected mouse action 0 in AlignToCamera",
                                                      "unexpected mouse action 0"}));
}

TEST_F(PerturbTest, TranslationsFollowTheCameraOrTheBody) {
  InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_TRANSLATE);
  pert_.scale = 2;
  double start[3] = {pert_.refpos[0], pert_.refpos[1], pert_.refpos[2]};
  // Action 3: v = (reldx, 0, -reldy), camera-aligned; here the z part stays z.
  double forward[3];
  // The expected x and y come from kvv_alignToCamera itself, for a camera that looks straight
  // down. Only z is also checked as a plain number: 2 * -0.2 = -0.4.
  kvv_cameraFrame(nullptr, forward, nullptr, nullptr, scene_.d.get(), &cam_);
  double v[3] = {0.1, 0, -0.2}, w[3];
  kvv_alignToCamera(w, v, forward);
  MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvMOUSE_MOVE_V, 0.1, 0.2);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(pert_.refpos[i], start[i] + 2 * w[i], 1e-12);
  EXPECT_NEAR(pert_.refpos[2], start[2] - 0.4, 1e-12);
  // Action 7: scale * reldy along the body's x axis plus scale * reldx along its y axis.
  double before[3] = {pert_.refselpos[0], pert_.refselpos[1], pert_.refselpos[2]};
  MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvMOUSE_MOVE_H_REL, 0.5, 0.25);
  // The box is unturned, so its axes are the world's: 2 * 0.25 = 0.5 along x and 2 * 0.5 = 1.0
  // along y.
  EXPECT_NEAR(pert_.refselpos[0], before[0] + 0.5, 1e-12);
  EXPECT_NEAR(pert_.refselpos[1], before[1] + 1.0, 1e-12);
  EXPECT_NEAR(pert_.refselpos[2], before[2], 1e-12);
  // Action 6: along z instead of x.
  MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvMOUSE_MOVE_V_REL, 0, 0.25);
  // The old z still serves as the start, because the move before this one left z alone.
  EXPECT_NEAR(pert_.refselpos[2], before[2] + 0.5, 1e-12);
}

TEST_F(PerturbTest, RotationStopsAtNinetyDegreesAboutTheSameAxis) {
  InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvPERT_ROTATE);
  double q0[4] = {pert_.refquat[0], pert_.refquat[1], pert_.refquat[2], pert_.refquat[3]};
  // Action 2 with reldx 0.1: |w| = 0.1, a turn of 36 degrees; five of them would make 180.
  for (int i = 0; i < 2; i++) {
    MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvMOUSE_ROTATE_H, 0.1, 0);
  }
  EXPECT_NEAR(AngleBetween(q0, pert_.refquat), 2 * 0.2 * kvPI, 1e-9) << "72 degrees: not limited";
  // The vector part of a quaternion points along the rotation axis. It can be normalized here
  // because the turn is not zero.
  double axis72[3] = {pert_.refquat[1], pert_.refquat[2], pert_.refquat[3]};
  kvu_normalize3(axis72);
  // Three more steps would lead to 108, 144 and 180 degrees; the limit holds the result at 90.
  for (int i = 0; i < 3; i++) {
    MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &pert_, kvMOUSE_ROTATE_H, 0.1, 0);
  }
  EXPECT_NEAR(AngleBetween(q0, pert_.refquat), kvPI / 2, 1e-9);
  double axis[3] = {pert_.refquat[1], pert_.refquat[2], pert_.refquat[3]};
  kvu_normalize3(axis);
  // A dot product of 1 also rules out a flipped axis, which would give -1.
  EXPECT_NEAR(kvu_dot3(axis, axis72), 1.0, 1e-9) << "same axis";

  // The world body is not limited.
  kvvPerturb world;
  kvv_defaultPerturb(&world);
  world.select = 0;
  InitPerturb(scene_.m.get(), scene_.d.get(), &cam_, &world, kvPERT_ROTATE);
  // Four steps make 144 degrees, well past the limit but below 180, where AngleBetween would begin
  // to fold the angle back.
  for (int i = 0; i < 4; i++) {
    MovePerturb(scene_.m.get(), scene_.d.get(), &cam_, &world, kvMOUSE_ROTATE_H, 0.1, 0);
  }
  double unit[4] = {1, 0, 0, 0};
  EXPECT_NEAR(AngleBetween(unit, world.refquat), 0.8 * kvPI, 1e-9);
}

}  // namespace
}  // namespace kinevo::studio
