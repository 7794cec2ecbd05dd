/*
 * Checks AppendTendonPath, which turns a tendon's wrap points into a flat list of points where
 * each two in a row are the ends of one segment. A point holds x, y, z and the width. Among the
 * wrap objects -1 is a site, -2 a pulley, and 0 or more a geom id. MakeTendon builds the model and
 * data, and some tests then alter the length or the wrap entries before asking for the path.
 */
#include "studio/scene/tendon_path.h"

#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/studio/render/error_capture.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Pointwise;
using testing::TestDataPtr;
using testing::TestModelPtr;

// One tendon of width 0.02 whose wrap points have the given objects and positions; geom 3 is
// a sphere of radius 0.5 at the origin.
struct Tendon {
  TestModelPtr m;
  TestDataPtr d;
};

// `first` puts that many unused wrap points before the tendon's own, so that a test can use a
// tendon that does not start at address 0.
Tendon MakeTendon(const std::vector<int>& objects, const std::vector<double>& positions, int slices,
                  int first = 0) {
  const int points = first + static_cast<int>(objects.size());
  Tendon t;
  t.m = testing::MakeModel([&](kvModel& s) {
    s.ngeom = 4;
    s.ntendon = 1;
    // Each wrap entry has room for two points, so the count is rounded up: 4 objects after 1
    // unused point make 5 points and 3 entries.
    s.nwrap = (points + 1) / 2;
  });
  t.m->tendon_width[0] = 0.02;
  t.m->geom_type[3] = kvGEOM_SPHERE;
  // Sizes come in threes, so 9 is the first size of geom 3, the sphere's radius.
  t.m->geom_size[9] = 0.5;
  t.m->vis.quality.numslices = slices;
  t.d = testing::MakeData(t.m.get());
  for (int g = 0; g < 4; ++g) {
    // Elements 0, 4 and 8 are the diagonal, which makes each matrix the identity.
    for (int k = 0; k < 9; ++k) t.d->geom_xmat[9 * g + k] = k % 4 == 0 ? 1 : 0;
    for (int k = 0; k < 3; ++k) t.d->geom_xpos[3 * g + k] = 0;
  }
  t.d->ten_wrapadr[0] = first;
  t.d->ten_wrapnum[0] = static_cast<int>(objects.size());
  t.d->ten_length[0] = 0;
  // Covers the whole array, including the points before `first` and the spare one left by rounding
  // up.
  for (int i = 0; i < 2 * t.m->nwrap; ++i) t.d->wrap_obj[i] = -1;
  for (size_t i = 0; i < objects.size(); ++i) {
    t.d->wrap_obj[first + i] = objects[i];
    for (int k = 0; k < 3; ++k) t.d->wrap_xpos[3 * (first + i) + k] = positions[3 * i + k];
  }
  return t;
}

std::vector<float> Xyz(const TendonPoint& p) {
  return {p[0], p[1], p[2]};
}

// The path is a segment to the sphere, the arc, and a segment away from it: 10 arc segments give 2
// * 12 = 24 points. With 100 slices the arc has 63 segments, as a curve has at most 64 points.
TEST(TendonPath, SitesAndAWrappedSphereGiveStraightArcStraight) {
  const std::vector<double> positions = {-2, 0, 0, -0.5, 0, 0, 0, 0, 0.5, 0, 0, 2};
  for (auto [slices, arc_segments] : {std::pair{10, 10}, std::pair{100, 63}}) {
    // The pair starts one point into the data, so the arc has a point before it.
    Tendon t = MakeTendon({-1, 3, 3, -1}, positions, slices, 1);
    std::vector<TendonPoint> points;
    AppendTendonPath(t.m.get(), t.d.get(), 0, &points);
    ASSERT_EQ(points.size(), size_t(2 * (1 + arc_segments + 1))) << slices;
    EXPECT_THAT(Xyz(points[0]), ElementsAre(-2, 0, 0));
    EXPECT_THAT(Xyz(points[1]), ElementsAre(-0.5f, 0, 0));
    EXPECT_THAT(Xyz(points[2]), Pointwise(FloatNear(1e-6), {-0.5f, 0.0f, 0.0f}));
    // Leaves out the first and last pair, which are the straight segments.
    for (size_t i = 2; i < points.size() - 2; ++i) {
      EXPECT_NEAR(std::hypot(points[i][0], points[i][1], points[i][2]), 0.5, 1e-6)
          << "on the sphere";
    }
    EXPECT_THAT(Xyz(points.back()), ElementsAre(0, 0, 2));
    for (const TendonPoint& p : points) EXPECT_FLOAT_EQ(p[3], 0.02f);
  }
}

// Four arc segments and one straight one make 10 points; index 7 is the end of the fourth arc
// segment, where the tendon leaves the sphere.
TEST(TendonPath, ArcAtTheTendonsFirstPointStaysInsideTheTendon) {
  // The first pair wraps a geom: no wrap point before it belongs to the tendon.
  Tendon t = MakeTendon({3, 3, -1}, {-0.5, 0, 0, 0, 0, 0.5, 0, 0, 2}, 4);
  std::vector<TendonPoint> points;
  AppendTendonPath(t.m.get(), t.d.get(), 0, &points);
  ASSERT_EQ(points.size(), size_t(2 * (4 + 1)));
  EXPECT_THAT(Xyz(points[0]), Pointwise(FloatNear(1e-6), {-0.5f, 0.0f, 0.0f}));
  EXPECT_THAT(Xyz(points[7]), Pointwise(FloatNear(1e-6), {0.0f, 0.0f, 0.5f}));
}

// Both pairs of neighbouring points include the pulley, so neither gives a segment.
TEST(TendonPath, PulleysBreakThePath) {
  Tendon t = MakeTendon({-1, -2, -1}, {0, 0, 0, 1, 0, 0, 2, 0, 0}, 10);
  std::vector<TendonPoint> points;
  AppendTendonPath(t.m.get(), t.d.get(), 0, &points);
  EXPECT_THAT(points, IsEmpty());
}

// The ends are 1 apart, so a length of 1.2 leaves slack and 0.9 does not. Index 10 starts the
// sixth of ten segments, which is the middle of the curve.
TEST(TendonPath, SlackTendonHangsAsACatenary) {
  Tendon t = MakeTendon({-1, -1}, {0, 0, 0, 1, 0, 0}, 10);
  t.d->ten_length[0] = 1.2;
  std::vector<TendonPoint> points;
  AppendTendonPath(t.m.get(), t.d.get(), 0, &points);
  ASSERT_EQ(points.size(), size_t(2 * 10)) << "11 curve points, 10 segments";
  EXPECT_LT(points[10][2], -0.1f) << "it sags along gravity";

  t.d->ten_length[0] = 0.9;  // taut: a straight segment
  // The function appends, so the curve's points must go before the next count.
  points.clear();
  AppendTendonPath(t.m.get(), t.d.get(), 0, &points);
  EXPECT_EQ(points.size(), 2u);
}

// The expected values follow min(slices + 1, 64): 62 gives 63, while 63 and 100 both give 64.
TEST(TendonPath, CurvePointsFollowTheSliceCount) {
  for (auto [slices, expected] :
       {std::pair{10, 11}, std::pair{62, 63}, std::pair{63, 64}, std::pair{100, 64}}) {
    TestModelPtr m = testing::MakeModel([](kvModel&) {});
    m->vis.quality.numslices = slices;
    EXPECT_EQ(TendonCurvePoints(m.get()), expected) << slices;
  }
}

// Object 9 is past the 4 geoms. The data then has room for just 2 wrap points, so a count of 3
// runs past it.
TEST(TendonPath, WrapPointsOutsideTheArraysAreReported) {
  ErrorCapture errors;
  Tendon t = MakeTendon({-1, 9}, {0, 0, 0, 1, 0, 0}, 10);
  std::vector<TendonPoint> points;
  AppendTendonPath(t.m.get(), t.d.get(), 0, &points);
  // Repairs the first error so that the second call can only report the count. The points are not
  // cleared in between, so the final check covers both calls.
  t.d->wrap_obj[1] = -1;
  t.d->ten_wrapnum[0] = 3;
  AppendTendonPath(t.m.get(), t.d.get(), 0, &points);
  EXPECT_THAT(points, IsEmpty());
  EXPECT_THAT(errors.messages(),
              ElementsAre("Invalid tendon 0: wrap object outside the model's geoms.",
                          "Invalid tendon 0: wrap points outside the data's wrap points."));
}

}  // namespace
}  // namespace kinevo
