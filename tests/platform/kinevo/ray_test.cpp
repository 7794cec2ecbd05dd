// kv_ray against each primitive shape, with the group, static and body filters.
#include <gtest/gtest.h>

#include <kinevo/kinevo.h>
#include <kinevo/kv_error.h>
#include <kinevo/kvtest.h>

#include <cmath>

#include "tests/platform/kinevo/chain_fixture.h"

namespace {

using kinevo::testing::DataPtr;
using kinevo::testing::ModelPtr;
using kinevo::testing::Set;

// One body at `pos`/`quat` carrying one geom of `type` and `size`; a plane on the world.
ModelPtr SingleGeom(int type, std::initializer_list<kvtNum> size, std::initializer_list<kvtNum> pos,
                    std::initializer_list<kvtNum> quat) {
  kvModel sizes;
  // Every count that is not set below stays zero, so the model has nothing but two bodies and two
  // geoms.
  std::memset(&sizes, 0, sizeof sizes);
  sizes.nbody = 2;
  sizes.ngeom = 2;
  ModelPtr m = kinevo::testing::Make(sizes);
  kvModel* p = m.get();
  p->body_parentid[1] = 0;
  // Geom 0 belongs to the world and geom 1 to body 1; the address, the count and geom_bodyid must
  // all agree on this.
  p->body_geomnum[0] = p->body_geomnum[1] = 1;
  p->body_geomadr[0] = 0;
  p->body_geomadr[1] = 1;
  // The offsets skip the world's entry: three numbers for a position, four for a quaternion.
  Set(p->body_pos + 3, pos);
  Set(p->body_quat + 4, quat);
  p->geom_type[0] = kvGEOM_PLANE;
  p->geom_bodyid[0] = 0;
  // Far below the shapes under test, which lie around the origin.
  Set(p->geom_pos, {0, 0, -10});
  Set(p->geom_size, {0, 0, 1});
  p->geom_type[1] = type;
  p->geom_bodyid[1] = 1;
  Set(p->geom_size + 3, size);
  // Comes last, once all the fields above are filled in.
  kinevo::testing::Validate(p);
  return m;
}

struct ShapeCase {
  const char* name;
  int type;
  // An initializer_list does not own its elements. They live as long as the cases array that is
  // initialized in place, so a ShapeCase must not be built elsewhere and returned.
  std::initializer_list<kvtNum> size, pos, quat;
  // The distance counts multiples of vec, not length units: from x = -2 with vec (3, 0, 0) the
  // sphere's surface at -0.5 is 1.5 away, which gives 0.5.
  kvtNum pnt[3], vec[3];
  double dist;      // -1: miss
  kvtNum normal[3];
};

// The sine and cosine of 45 degrees. A quaternion with kHalf as its first entry and on one axis is
// a turn of 90 degrees about that axis.
const double kHalf = std::sqrt(0.5);

TEST(Ray, AnalyticDistancesPerShape) {
  // Sizes are radii and half-lengths. The capsule turned along x ends at 0.5 + 0.2 = 0.7, so a ray
  // from -3 travels 2.3. The turned box shows its y half-size of 0.2 to the ray, hence 2 - 0.2 =
  // 1.8. The misses pass just outside: 0.6 against a radius of 0.5, 0.5 against a half-height of
  // 0.4. A plane answers only from above and within its size.
  const ShapeCase cases[] = {
      {"sphere", kvGEOM_SPHERE, {0.5, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}, {-2, 0, 0}, {1, 0, 0}, 1.5, {-1, 0, 0}},
      {"sphere, long vec", kvGEOM_SPHERE, {0.5, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}, {-2, 0, 0}, {3, 0, 0}, 0.5, {-1, 0, 0}},
      {"sphere, from inside", kvGEOM_SPHERE, {0.5, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}, {1, 1, 1}, {0, 0, 1}, 0.5, {0, 0, 1}},
      {"sphere, miss", kvGEOM_SPHERE, {0.5, 0, 0}, {0, 0, 0}, {1, 0, 0, 0}, {-2, 0.6, 0}, {1, 0, 0}, -1, {0, 0, 0}},
      {"capsule along x, cap", kvGEOM_CAPSULE, {0.2, 0.5, 0}, {0, 0, 0}, {kHalf, 0, kHalf, 0}, {-3, 0, 0}, {1, 0, 0}, 2.3, {-1, 0, 0}},
      {"capsule, side", kvGEOM_CAPSULE, {0.2, 0.5, 0}, {0, 0, 0}, {1, 0, 0, 0}, {-3, 0, 0.3}, {1, 0, 0}, 2.8, {-1, 0, 0}},
      {"capsule, cap from above", kvGEOM_CAPSULE, {0.2, 0.5, 0}, {0, 0, 0}, {1, 0, 0, 0}, {0, 0, 2}, {0, 0, -1}, 1.3, {0, 0, 1}},
      {"ellipsoid", kvGEOM_ELLIPSOID, {0.5, 0.25, 1}, {0, 0, 0}, {1, 0, 0, 0}, {0, -3, 0}, {0, 1, 0}, 2.75, {0, -1, 0}},
      {"ellipsoid, top", kvGEOM_ELLIPSOID, {0.5, 0.25, 1}, {0, 0, 1}, {1, 0, 0, 0}, {0, 0, 5}, {0, 0, -1}, 3, {0, 0, 1}},
      {"cylinder, cap", kvGEOM_CYLINDER, {0.3, 0.4, 0}, {0, 0, 0}, {1, 0, 0, 0}, {0.1, 0, 3}, {0, 0, -1}, 2.6, {0, 0, 1}},
      {"cylinder, side", kvGEOM_CYLINDER, {0.3, 0.4, 0}, {0, 0, 0}, {1, 0, 0, 0}, {-2, 0, 0.2}, {1, 0, 0}, 1.7, {-1, 0, 0}},
      {"cylinder, passes over", kvGEOM_CYLINDER, {0.3, 0.4, 0}, {0, 0, 0}, {1, 0, 0, 0}, {-2, 0, 0.5}, {1, 0, 0}, -1, {0, 0, 0}},
      {"box turned about z", kvGEOM_BOX, {0.1, 0.2, 0.3}, {0, 0, 0}, {kHalf, 0, 0, kHalf}, {-2, 0, 0}, {1, 0, 0}, 1.8, {-1, 0, 0}},
      {"box, edge-on miss", kvGEOM_BOX, {0.1, 0.2, 0.3}, {0, 0, 0}, {1, 0, 0, 0}, {-2, 0.25, 0}, {1, 0, 0}, -1, {0, 0, 0}},
      {"box, moved body", kvGEOM_BOX, {0.1, 0.2, 0.3}, {0, 0, 4}, {1, 0, 0, 0}, {0, 0, 0}, {0, 0, 1}, 3.7, {0, 0, -1}},
      {"plane from above", kvGEOM_PLANE, {1, 1, 0}, {0, 0, 0}, {1, 0, 0, 0}, {0.5, 0.5, 2}, {0, 0, -2}, 1, {0, 0, 1}},
      {"plane from below", kvGEOM_PLANE, {1, 1, 0}, {0, 0, 0}, {1, 0, 0, 0}, {0, 0, -2}, {0, 0, 1}, -1, {0, 0, 0}},
      {"plane outside its size", kvGEOM_PLANE, {1, 1, 0}, {0, 0, 0}, {1, 0, 0, 0}, {2, 0, 2}, {0, 0, -1}, -1, {0, 0, 0}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModelPtr m = SingleGeom(c.type, c.size, c.pos, c.quat);
    DataPtr d = kinevo::testing::MakeData(m.get());
    kv_kinematics(m.get(), d.get());
    const kvtByte only_group0[6] = {1, 0, 0, 0, 0, 0};  // the geom under test is in group 0
    // Starting values that no result uses, so the checks also prove that a miss writes both
    // outputs: -1 for the geom and zeros for the normal.
    int geomid = -2;
    kvtNum normal[3] = {9, 9, 9};
    // Exclude the world body so the far plane never answers.
    kvtNum dist = kv_ray(m.get(), d.get(), c.pnt, c.vec, only_group0, 1, 0, &geomid, normal);
    EXPECT_NEAR(dist, c.dist, 1e-12);
    EXPECT_EQ(geomid, c.dist < 0 ? -1 : 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(normal[i], c.normal[i], 1e-12) << i;
  }
}

TEST(Ray, FiltersGroupsStaticBodiesAndTheExcludedBody) {
  // The chain at rest: body 1's sphere at (0,0,1) (group 1), the world plane (group 0) at z=0.
  ModelPtr m = kinevo::testing::ChainModel();
  DataPtr d = kinevo::testing::MakeData(m.get());
  kv_kinematics(m.get(), d.get());
  const kvtNum pnt[3] = {0, 0, 3}, down[3] = {0, 0, -1};
  int geomid;

  // The sphere's top is at 1.05, so the ray from z = 3 travels 1.95. A null group array filters
  // nothing, -1 excludes no body, and the normal may be null.
  EXPECT_NEAR(kv_ray(m.get(), d.get(), pnt, down, nullptr, 1, -1, &geomid, nullptr), 1.95, 1e-12);
  EXPECT_EQ(geomid, 1);

  // With the sphere's group off, the ray goes on to the plane at z = 0, a distance of 3.
  const kvtByte no_group1[6] = {1, 0, 1, 1, 1, 1};
  EXPECT_NEAR(kv_ray(m.get(), d.get(), pnt, down, no_group1, 1, -1, &geomid, nullptr), 3, 1e-12);
  EXPECT_EQ(geomid, 0);

  // Body exclusion drops the sphere; without static geoms the plane goes too.
  EXPECT_NEAR(kv_ray(m.get(), d.get(), pnt, down, nullptr, 1, 1, &geomid, nullptr), 3, 1e-12);
  EXPECT_EQ(kv_ray(m.get(), d.get(), pnt, down, nullptr, 0, 1, &geomid, nullptr), -1);
  EXPECT_EQ(geomid, -1);

  const kvtByte none[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(kv_ray(m.get(), d.get(), pnt, down, none, 1, -1, &geomid, nullptr), -1);

  // Data of another model is refused, never read.
  ModelPtr other = SingleGeom(kvGEOM_SPHERE, {1, 0, 0}, {0, 0, 0}, {1, 0, 0, 0});
  int old = kvu_setErrorMode(kvERRMODE_THROW);
  EXPECT_THROW(kv_ray(other.get(), d.get(), pnt, down, nullptr, 1, -1, &geomid, nullptr), kinevo::EngineError);
  // Puts the earlier mode back for the tests that follow in this process; EXPECT_THROW does not
  // leave the test on failure, so this line is still reached.
  kvu_setErrorMode(old);
}

TEST(Ray, ScriptedResultsComeFirstInOrder) {
  ModelPtr m = kinevo::testing::ChainModel();
  DataPtr d = kinevo::testing::MakeData(m.get());
  kv_kinematics(m.get(), d.get());
  // Queues a distance, a geom id and a normal. Each kv_ray call uses up one entry, and the third
  // call below finds none left and meets the real sphere at 1.95.
  kvtest_rayScript(0.25, 3, 0, 1, 0);
  kvtest_rayScript(-1, -1, 0, 0, 0);
  const kvtNum pnt[3] = {0, 0, 3}, down[3] = {0, 0, -1};
  int geomid;
  kvtNum normal[3];
  EXPECT_EQ(kv_ray(m.get(), d.get(), pnt, down, nullptr, 1, -1, &geomid, normal), 0.25);
  EXPECT_EQ(geomid, 3);
  EXPECT_EQ(normal[1], 1);
  EXPECT_EQ(kv_ray(m.get(), d.get(), pnt, down, nullptr, 1, -1, &geomid, normal), -1);
  EXPECT_NEAR(kv_ray(m.get(), d.get(), pnt, down, nullptr, 1, -1, &geomid, normal), 1.95, 1e-12);
  // Drops whatever is still queued, so that a failure here cannot feed results to a later test.
  kvtest_rayClearScript();
}

TEST(Ray, SkinTrianglesAndNoFlexHits) {
  // The origin and the unit points on x, y and z. The first face lies in the plane z = 0 and the
  // second in y = 0.
  const float vert[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int face[] = {0, 1, 2, 0, 1, 3};
  const kvtNum pnt[3] = {0.2, 0.6, 2}, down[3] = {0, 0, -1};
  int vertid = -5;
  // The ray meets z = 0 at (0.2, 0.6), inside the first face because 0.2 + 0.6 is below 1, and
  // runs parallel to the second.
  EXPECT_NEAR(kvu_raySkin(2, 4, face, vert, pnt, down, &vertid), 2, 1e-12);
  EXPECT_EQ(vertid, 2);  // the hit face's corner nearest to (0.2, 0.6, 0)
  const kvtNum sideways[3] = {0, -1, 0}, from[3] = {0.2, 2, 0.1};
  // Now the second face is hit, at (0.2, 0, 0.1), after travelling 2 along y.
  EXPECT_NEAR(kvu_raySkin(2, 4, face, vert, from, sideways, &vertid), 2, 1e-12);
  // Index 7 lies beyond the four vertices. The call reports a miss and overwrites the vertid left
  // by the hit before.
  const int bad_face[] = {0, 1, 7};
  EXPECT_EQ(kvu_raySkin(1, 4, bad_face, vert, pnt, down, &vertid), -1);
  EXPECT_EQ(vertid, -1);

  ModelPtr m = kinevo::testing::ChainModel();
  DataPtr d = kinevo::testing::MakeData(m.get());
  EXPECT_EQ(kv_rayFlex(m.get(), d.get(), 0, 1, 1, 1, 0, 0, pnt, down, &vertid, nullptr), -1);
}

}  // namespace
