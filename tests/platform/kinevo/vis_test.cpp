// The abstract camera (defaults, moves, frame, frustum) and the scene's visual geoms.
#include <gtest/gtest.h>

#include <kinevo/kinevo.h>
#include <kinevo/kv_error.h>
#include <kinevo/kvtest.h>

#include <cmath>

#include "tests/platform/kinevo/chain_fixture.h"

namespace {

using kinevo::testing::DataPtr;
using kinevo::testing::ModelPtr;

// Compares as many components as the list names, so `got` must point to at least that many values.
// The tolerance is absolute, and the index in the message tells which component failed.
void ExpectVec(const kvtNum* got, std::initializer_list<kvtNum> want, double tol = 1e-12) {
  int i = 0;
  for (kvtNum w : want) {
    EXPECT_NEAR(got[i], w, tol) << "component " << i;
    i++;
  }
}

// Starts from the library defaults and overrides four values. The distance of 2 and the lookat x
// of 1 matter to callers: the expected head positions are worked out from them.
kvvCamera FreeCamera(double azimuth, double elevation) {
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  cam.azimuth = azimuth;
  cam.elevation = elevation;
  cam.distance = 2;
  cam.lookat[0] = 1;
  return cam;
}

TEST(VisCamera, FrameFollowsAzimuthAndElevation) {
  kvtNum head[3], fwd[3], up[3], right[3];
  kvvCamera cam = FreeCamera(0, 0);
  kvv_cameraFrame(head, fwd, up, right, nullptr, &cam);
  ExpectVec(fwd, {1, 0, 0});
  ExpectVec(up, {0, 0, 1});
  ExpectVec(right, {0, -1, 0});
  // The head lies `distance` behind the lookat point along forward: (1, 0, 0) - 2 * (1, 0, 0) =
  // (-1, 0, 0).
  ExpectVec(head, {-1, 0, 0});

  // Looking up the gizmo's way: forward.z = sin(elevation), azimuth from +x towards +y.
  const double s = std::sqrt(0.5);
  cam = FreeCamera(90, -45);
  kvv_cameraFrame(head, fwd, up, right, nullptr, &cam);
  // Forward is (cos el * cos az, cos el * sin az, sin el). For azimuth 90 and elevation -45 that
  // gives (0, s, -s) with s = sqrt(0.5), so a negative elevation looks down.
  ExpectVec(fwd, {0, s, -s});
  ExpectVec(up, {0, s, s});
  ExpectVec(right, {1, 0, 0});

  for (double az : {-170.0, 13.0, 200.0}) {
    // At elevations of -90 and 90 forward is parallel to world z, so a right vector computed as
    // forward x z would be zero there. The unit-length check on `right` covers that case.
    for (double el : {-90.0, -30.0, 0.0, 60.0, 90.0}) {
      cam = FreeCamera(az, el);
      kvv_cameraFrame(head, fwd, up, right, nullptr, &cam);
      EXPECT_NEAR(kvu_dot3(fwd, up), 0, 1e-12);
      EXPECT_NEAR(kvu_norm3(right), 1, 1e-12);
      kvtNum cross[3];
      kvu_cross(cross, fwd, up);
      // With forward and up perpendicular and right of unit length, this equality shows that the
      // frame is right-handed, which a check of lengths and angles alone would not.
      ExpectVec(right, {cross[0], cross[1], cross[2]});
      EXPECT_NEAR(fwd[2], std::sin(el * kvPI / 180), 1e-12);
    }
  }
}

TEST(VisCamera, FixedCameraUsesTheModelCamerasPose) {
  ModelPtr m = kinevo::testing::ChainModel();
  DataPtr d = kinevo::testing::MakeData(m.get());
  // kvv_cameraFrame gets no model, so the pose of a fixed camera can come from the data alone. The
  // kinematics have to be computed before the frame is asked for; the free cameras above pass null
  // data instead.
  kv_kinematics(m.get(), d.get());
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  cam.type = kvCAMERA_FIXED;
  cam.fixedcamid = 0;
  kvtNum head[3], fwd[3], up[3], right[3];
  kvv_cameraFrame(head, fwd, up, right, d.get(), &cam);
  // Body 1 at (0,0,1); the camera 1 below it in y, turned 90 degrees about x: it looks along +y.
  ExpectVec(head, {0, -1, 1});
  ExpectVec(fwd, {0, 1, 0});
  ExpectVec(up, {0, 0, 1});
  ExpectVec(right, {1, 0, 0});
}

TEST(VisCamera, FrustumFromTheModel) {
  ModelPtr m = kinevo::testing::ChainModel();  // extent 2
  m->vis.global.fovy = 90;
  m->vis.map.znear = 0.01f;
  m->vis.map.zfar = 50;
  kvvCamera cam;
  kvv_defaultFreeCamera(m.get(), &cam);
  // `hor` starts at 5 so that the zeros expected below prove the function wrote them. An output
  // left untouched would fail.
  float ver[2], hor[2] = {5, 5}, clip[2];
  kvv_cameraFrustum(ver, hor, clip, m.get(), &cam);
  // The clip planes scale with the model's extent: 0.01 * 2 = 0.02 for near and 50 * 2 = 100 for
  // far.
  EXPECT_FLOAT_EQ(clip[0], 0.02f);
  EXPECT_FLOAT_EQ(clip[1], 100);
  EXPECT_FLOAT_EQ(ver[0], 0.02f);  // near * tan(45 degrees)
  EXPECT_FLOAT_EQ(ver[1], 0.02f);
  EXPECT_EQ(hor[0], 0);
  EXPECT_EQ(hor[1], 0);

  cam.orthographic = 1;
  kvv_cameraFrustum(ver, hor, clip, m.get(), &cam);
  EXPECT_FLOAT_EQ(ver[0], 45);  // half of fovy, read as a height

  cam.type = kvCAMERA_FIXED;
  cam.fixedcamid = 0;
  kvv_cameraFrustum(ver, hor, clip, m.get(), &cam);  // the model camera: 45 degrees, perspective
  // cam.orthographic is still 1 from the step before, yet the result is the perspective one, 0.02
  // * tan(22.5 degrees) = 0.0083. For a fixed camera the model camera's projection decides, not
  // the flag in `cam`.
  EXPECT_FLOAT_EQ(ver[0], float(0.02 * std::tan(22.5 * kvPI / 180)));

  // The error has to arrive as an exception for EXPECT_THROW to see it. The previous mode is put
  // back at the end, and that line is reached even on a mismatch because EXPECT_THROW does not
  // leave the test.
  int old = kvu_setErrorMode(kvERRMODE_THROW);
  cam.fixedcamid = 1;
  EXPECT_THROW(kvv_cameraFrustum(ver, hor, clip, m.get(), &cam), kinevo::EngineError);
  kvu_setErrorMode(old);
}

TEST(VisCamera, DefaultsComeFromTheModel) {
  ModelPtr m = kinevo::testing::ChainModel();
  // A centre away from the origin shows that lookat is taken from the model's statistics and not
  // left at zero.
  m->stat.center[2] = 0.7;
  m->vis.global.azimuth = 30;
  m->vis.global.elevation = -20;
  kvvCamera cam;
  kvv_defaultFreeCamera(m.get(), &cam);
  EXPECT_EQ(cam.type, kvCAMERA_FREE);
  EXPECT_EQ(cam.fixedcamid, -1);
  EXPECT_EQ(cam.trackbodyid, -1);
  ExpectVec(cam.lookat, {0, 0, 0.7});
  EXPECT_DOUBLE_EQ(cam.distance, 3);  // 1.5 extents
  EXPECT_DOUBLE_EQ(cam.azimuth, 30);
  EXPECT_DOUBLE_EQ(cam.elevation, -20);

  kvvPerturb pert;
  kvv_defaultPerturb(&pert);
  EXPECT_EQ(pert.select, 0);
  EXPECT_EQ(pert.flexselect, -1);
  EXPECT_EQ(pert.refquat[0], 1);

  kvvOption opt;
  kvv_defaultOption(&opt);
  EXPECT_EQ(opt.geomgroup[0], 1);
  // Group 3 is off by default. The scene test below relies on this when it expects the cylinder to
  // be missing at first.
  EXPECT_EQ(opt.geomgroup[3], 0);
  EXPECT_EQ(opt.flags[kvVIS_STATIC], 1);
  EXPECT_EQ(opt.flags[kvVIS_JOINT], 0);
}

TEST(VisCamera, MouseActionsMoveTheFreeCamera) {
  ModelPtr m = kinevo::testing::ChainModel();  // extent 2
  // Empties the log of camera moves, so that the count and the call index checked at the end refer
  // to this test's calls.
  kvtest_moveCameraClear();
  kvvCamera cam = FreeCamera(10, -20);

  kvv_moveCamera(m.get(), kvMOUSE_ROTATE_H, 0.1, 0, &cam);
  // A relative move of 1 stands for 180 degrees and is subtracted: 10 - 180 * 0.1 = -8.
  EXPECT_DOUBLE_EQ(cam.azimuth, -8);
  kvv_moveCamera(m.get(), kvMOUSE_ROTATE_V, 0, 1, &cam);
  // Unclamped this would be -20 - 180 = -200. The next move starts from the clamped -90, and -90 +
  // 180 * 0.5 = 0.
  EXPECT_DOUBLE_EQ(cam.elevation, -90);  // clamped
  kvv_moveCamera(m.get(), kvMOUSE_ROTATE_V, 0, -0.5, &cam);
  EXPECT_DOUBLE_EQ(cam.elevation, 0);

  double before = cam.distance;
  kvv_moveCamera(m.get(), kvMOUSE_ZOOM, 0, -0.02, &cam);  // a wheel step in
  EXPECT_LT(cam.distance, before);
  kvv_moveCamera(m.get(), kvMOUSE_ZOOM, 0, 0.02, &cam);
  // Opposite steps have to cancel. A plain factor of (1 - k * dy) would not pass, since (1 - a) *
  // (1 + a) is less than 1.
  EXPECT_NEAR(cam.distance, before, 1e-12);

  // Flying: ahead by extent * reldy along forward, keeping the angles.
  kvtNum fwd[3], look[3];
  // Outputs that are not wanted may be null. This call asks for forward alone, the later ones for
  // the head alone.
  kvv_cameraFrame(nullptr, fwd, nullptr, nullptr, nullptr, &cam);
  kvu_copy3(look, cam.lookat);
  kvv_moveCamera(m.get(), kvMOUSE_MOVE_H_REL, 0, 0.01, &cam);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(cam.lookat[i], look[i] + 0.02 * fwd[i], 1e-12);

  // Panning and tilting turn the camera about its head.
  kvtNum head[3], head2[3];
  kvv_cameraFrame(head, nullptr, nullptr, nullptr, nullptr, &cam);
  kvv_moveCamera(m.get(), kvMOUSE_PAN, 0.2, 0, &cam);
  kvv_moveCamera(m.get(), kvMOUSE_TILT, 0, 0.1, &cam);
  kvv_cameraFrame(head2, nullptr, nullptr, nullptr, nullptr, &cam);
  ExpectVec(head2, {head[0], head[1], head[2]}, 1e-12);
  // The pan takes 180 * 0.2 = 36 degrees off the -8 left by the first rotation, and the tilt
  // leaves the azimuth alone. With the head held in place, it is lookat that has to move.
  EXPECT_DOUBLE_EQ(cam.azimuth, -8 - 36);

  kvvCamera fixed = cam;
  fixed.type = kvCAMERA_FIXED;
  // Copied after the type is changed, so the comparison below covers the whole struct and a single
  // altered field would show.
  kvvCamera copy = fixed;
  kvv_moveCamera(m.get(), kvMOUSE_ROTATE_H, 0.3, 0, &fixed);
  EXPECT_EQ(std::memcmp(&fixed, &copy, sizeof fixed), 0);

  // Eight moves of the free camera and the one on the fixed camera: a call is logged even when it
  // changes nothing. Indices start at 0, so call 4 is the second zoom.
  ASSERT_EQ(kvtest_moveCameraCount(), 9);
  int action;
  double dx, dy;
  ASSERT_EQ(kvtest_moveCameraCall(4, &action, &dx, &dy), 1);
  EXPECT_EQ(action, kvMOUSE_ZOOM);
  EXPECT_EQ(dy, 0.02);
}

TEST(VisCamera, AlignToCameraUsesTheHorizontalView) {
  kvtNum res[3];
  const kvtNum ahead_y[3] = {0, 2, -1}, v[3] = {1, 2, 3};
  // Only the horizontal direction of the view counts; its slope and length drop out. (0, 2, -1)
  // acts as +y and leaves v as it is.
  kvv_alignToCamera(res, v, ahead_y);
  ExpectVec(res, {1, 2, 3});  // x right, y ahead, z up
  const kvtNum ahead_x[3] = {1, 0, 0.5};
  kvv_alignToCamera(res, v, ahead_x);
  // Looking along +x, ahead is (1, 0) and right is (0, -1). So v = (1, 2, 3) becomes 1 * (0, -1) +
  // 2 * (1, 0) = (2, -1) in the plane, and z stays 3.
  ExpectVec(res, {2, -1, 3});
}

TEST(VisScene, GeomsAndSitesBecomeVisualGeoms) {
  ModelPtr m = kinevo::testing::ChainModel();
  m->geom_rgba[4 * 1 + 0] = 0.25f;
  DataPtr d = kinevo::testing::MakeData(m.get());
  kv_kinematics(m.get(), d.get());
  kvvScene scn;
  kvv_makeScene(m.get(), &scn, 100);
  ASSERT_NE(scn.geoms, nullptr);
  kvvOption opt;
  kvv_defaultOption(&opt);
  kvvPerturb pert;
  kvv_defaultPerturb(&pert);
  kvvCamera cam;
  kvv_defaultFreeCamera(m.get(), &cam);

  kvv_updateScene(m.get(), d.get(), &opt, &pert, &cam, kvCAT_ALL, &scn);
  // The plane (static), the sphere, capsule and box (group 1), the site; the cylinder is in
  // group 3, which is hidden by default.
  ASSERT_EQ(scn.ngeom, 5);
  const int objtype[5] = {kvOBJ_GEOM, kvOBJ_GEOM, kvOBJ_GEOM, kvOBJ_GEOM, kvOBJ_SITE};
  const int objid[5] = {0, 1, 2, 3, 0};
  const int category[5] = {kvCAT_STATIC, kvCAT_DYNAMIC, kvCAT_DYNAMIC, kvCAT_DYNAMIC, kvCAT_DECOR};
  for (int i = 0; i < 5; i++) {
    const kvvGeom& g = scn.geoms[i];
    EXPECT_EQ(g.objtype, objtype[i]) << i;
    EXPECT_EQ(g.objid, objid[i]) << i;
    EXPECT_EQ(g.category, category[i]) << i;
    // Here segid equals the index in the scene's list, while objid is the id in the model. The
    // site shows the difference: objid 0, segid 4.
    EXPECT_EQ(g.segid, i);
  }
  const kvvGeom& sphere = scn.geoms[1];
  EXPECT_EQ(sphere.type, kvGEOM_SPHERE);
  EXPECT_FLOAT_EQ(sphere.pos[2], float(d->geom_xpos[3 * 1 + 2]));
  EXPECT_FLOAT_EQ(sphere.size[0], 0.05f);
  EXPECT_FLOAT_EQ(sphere.rgba[0], 0.25f);
  EXPECT_FLOAT_EQ(sphere.mat[0], 1);
  EXPECT_EQ(scn.geoms[4].type, kvGEOM_SPHERE);
  EXPECT_FLOAT_EQ(scn.geoms[4].pos[2], float(d->site_xpos[2]));

  // Category mask, groups, the static flag and labels.
  kvv_updateScene(m.get(), d.get(), &opt, &pert, &cam, kvCAT_DYNAMIC, &scn);
  // The mask drops the static plane and the decorative site, leaving the sphere, the capsule and
  // the box.
  EXPECT_EQ(scn.ngeom, 3);
  opt.geomgroup[3] = 1;
  opt.flags[kvVIS_STATIC] = 0;
  opt.label = kvLABEL_GEOM;
  kvv_updateScene(m.get(), d.get(), &opt, &pert, &cam, kvCAT_ALL, &scn);
  // Six objects are in the model's visible set once group 3 is on; hiding static ones removes the
  // plane. Geoms 1 to 4 and the site remain, so every index is one below the geom's id.
  ASSERT_EQ(scn.ngeom, 5);
  EXPECT_EQ(scn.geoms[0].objid, 1);
  EXPECT_EQ(scn.geoms[3].type, kvGEOM_CYLINDER);
  EXPECT_STREQ(scn.geoms[3].label, "4");  // unnamed: its id
  // The label mode names geoms, so the site keeps an empty label.
  EXPECT_STREQ(scn.geoms[4].label, "");

  kvv_freeScene(&scn);
  EXPECT_EQ(scn.geoms, nullptr);
  EXPECT_EQ(scn.maxgeom, 0);
}

TEST(VisScene, AFullSceneCountsAWarning) {
  ModelPtr m = kinevo::testing::ChainModel();
  DataPtr d = kinevo::testing::MakeData(m.get());
  kv_kinematics(m.get(), d.get());
  kvvScene scn;
  kvv_makeScene(m.get(), &scn, 2);
  kvvOption opt;
  kvv_defaultOption(&opt);
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  kvv_updateScene(m.get(), d.get(), &opt, nullptr, &cam, kvCAT_ALL, &scn);
  EXPECT_EQ(scn.ngeom, 2);
  // Five objects would be visible but two fit. The test asks for at least one warning, not an
  // exact number, and lastinfo carries the capacity.
  EXPECT_GE(d->warning[kvWARN_VGEOMFULL].number, 1);
  EXPECT_EQ(d->warning[kvWARN_VGEOMFULL].lastinfo, 2);
  kvv_freeScene(&scn);

  kvv_makeScene(m.get(), &scn, 0);  // room for nothing is allowed
  kvv_updateScene(m.get(), d.get(), &opt, nullptr, &cam, kvCAT_ALL, &scn);
  EXPECT_EQ(scn.ngeom, 0);
  kvv_freeScene(&scn);
}

TEST(VisTendon, CatenaryHasTheTendonsLengthAndSags) {
  const kvtNum x0[3] = {0, 0, 1}, x1[3] = {1, 0, 1}, gravity[3] = {0, 0, -9.81};
  kvtNum curve[3 * 64];
  int n = kvv_catenary(x0, x1, gravity, 1.5, curve, 11);
  ASSERT_EQ(n, 11);
  double length = 0;
  // Sums the straight pieces between neighbouring points, so it is the drawn polyline that must
  // measure 1.5, not the smooth curve it approximates.
  for (int i = 1; i < n; i++) length += kvu_dist3(curve + 3 * i, curve + 3 * (i - 1));
  EXPECT_NEAR(length, 1.5, 1e-9);
  ExpectVec(curve, {0, 0, 1});
  ExpectVec(curve + 3 * 10, {1, 0, 1});
  // Two straight sides of 0.75 would reach down to 1 - sqrt(0.75^2 - 0.5^2) = 0.44. A hanging
  // curve of the same length stays above that, and 0.7 leaves room for it.
  EXPECT_LT(curve[3 * 5 + 2], 0.7);  // the middle hangs down
  // `curve` has room for exactly 64 points. A request for 100 is cut to 64, so callers must use
  // the returned count and not the one they asked for.
  EXPECT_EQ(kvv_catenary(x0, x1, gravity, 0.5, curve, 100), 64);  // taut: a straight line
  EXPECT_NEAR(curve[3 * 30 + 2], 1, 1e-12);
}

TEST(VisTendon, GeodesicsFollowSpheresAndCylinders) {
  const kvtNum pos[3] = {1, 2, 3};
  const kvtNum turned[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z
  // The pair sits on the surface at the end of `wrap` (which starts one point earlier).
  const kvtNum on_sphere[9] = {9, 9, 9, 1.5, 2, 3, 1, 2, 3.5};
  kvtNum curve[3 * 64];
  int n = kvv_geodesic(curve, 9, pos, turned, 0.5, kvGEOM_SPHERE, on_sphere);
  ASSERT_EQ(n, 9);
  // Checking each point tells an arc from a chord: the middle of the straight line between these
  // two ends is only 0.5 * cos(45 degrees) = 0.35 from the centre.
  for (int i = 0; i < n; i++) EXPECT_NEAR(kvu_dist3(curve + 3 * i, pos), 0.5, 1e-12) << i;
  ExpectVec(curve, {1.5, 2, 3});
  ExpectVec(curve + 3 * 8, {1, 2, 3.5});

  const kvtNum on_cylinder[9] = {9, 9, 9, 1.5, 2, 2.8, 1, 2.5, 3.2};
  n = kvv_geodesic(curve, 5, pos, turned, 0.5, kvGEOM_CYLINDER, on_cylinder);
  ASSERT_EQ(n, 5);
  // Measures the distance from the axis in x and y alone, because the height is free to run from
  // 2.8 to 3.2 along the way.
  for (int i = 0; i < n; i++) EXPECT_NEAR(std::hypot(curve[3 * i] - 1, curve[3 * i + 1] - 2), 0.5, 1e-12);
  ExpectVec(curve, {1.5, 2, 2.8});
  ExpectVec(curve + 3 * 4, {1, 2.5, 3.2});
  // A shape that is neither sphere nor cylinder yields two points instead of the five asked for.
  EXPECT_EQ(kvv_geodesic(curve, 5, pos, turned, 0.5, kvGEOM_BOX, on_cylinder), 2);
}

TEST(VisTendon, OnlySlackTendonsBetweenTwoSitesHang) {
  kvModel sizes;
  std::memset(&sizes, 0, sizeof sizes);
  sizes.nbody = 1;
  sizes.ntendon = 1;
  sizes.nwrap = 2;
  ModelPtr m = kinevo::testing::Make(sizes);
  DataPtr d = kinevo::testing::MakeData(m.get());
  d->ten_wrapadr[0] = 0;
  d->ten_wrapnum[0] = 2;
  d->wrap_obj[0] = d->wrap_obj[1] = -1;  // one entry per wrap point
  d->wrap_xpos[3 + 0] = 1;                // the second point at (1, 0, 0)
  d->ten_length[0] = 1.2;
  kvtNum length = 0;
  // The points are 1 apart and the tendon is 1.2 long, so it is slack, and its length is handed
  // back through the pointer.
  EXPECT_EQ(kvv_isCatenary(m.get(), d.get(), 0, &length), 1);
  EXPECT_EQ(length, 1.2);
  d->ten_length[0] = 0.9;  // taut
  EXPECT_EQ(kvv_isCatenary(m.get(), d.get(), 0, &length), 0);
  // Makes the tendon slack again, so that the wrapped geom alone is the reason for the next 0.
  d->ten_length[0] = 1.2;
  d->wrap_obj[1] = 0;  // wraps a geom
  EXPECT_EQ(kvv_isCatenary(m.get(), d.get(), 0, &length), 0);
  // The model has one tendon, so index 1 is out of range and is answered with 0.
  EXPECT_EQ(kvv_isCatenary(m.get(), d.get(), 1, &length), 0);
}

}  // namespace
