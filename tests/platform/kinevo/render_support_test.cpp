// Rod cross-sections of flexes and the sleep cycles of trees.
#include <gtest/gtest.h>

#include <kinevo/kinevo.h>

#include <cstring>

#include "tests/platform/kinevo/chain_fixture.h"

namespace {

// One rod flex of three vertices and two elements (0-1 along x, 1-2 along z), with the given
// box half-sizes.
kinevo::ModelPtr RodModel(double s0, double s1, int dim = 1) {
  kvModel sizes;
  std::memset(&sizes, 0, sizeof sizes);
  sizes.nbody = 1;
  sizes.nflex = 1;
  sizes.nflexvert = 3;
  sizes.nflexelem = 2;
  sizes.nflexelemdata = 4;
  kinevo::ModelPtr m = kinevo::testing::Make(sizes);
  m->flex_dim[0] = dim;
  m->flex_vertnum[0] = 3;
  m->flex_elemnum[0] = 2;
  const int elem[4] = {0, 1, 1, 2};
  std::memcpy(m->flex_elem, elem, sizeof elem);
  m->flex_rodsize[0] = s0;
  m->flex_rodsize[1] = s1;
  return m;
}

TEST(RodBox, SizeOnlyForRodsWithTwoPositiveHalfSizes) {
  struct Case {
    double s0, s1;
    int dim, flex, box;
  } cases[] = {{0.1, 0.2, 1, 0, 1}, {0.1, 0, 1, 0, 0},   {0, 0.2, 1, 0, 0},
               {0.1, 0.2, 2, 0, 0}, {0.1, 0.2, 1, 1, 0}, {0.1, 0.2, 1, -1, 0}};
  for (const Case& c : cases) {
    kinevo::ModelPtr m = RodModel(c.s0, c.s1, c.dim);
    kvtNum size[2] = {7, 7};
    EXPECT_EQ(kv_rodBoxSize(m.get(), c.flex, size), c.box) << c.s0 << " " << c.s1 << " " << c.dim;
    EXPECT_EQ(size[0], c.box ? c.s0 : 0);
    EXPECT_EQ(size[1], c.box ? c.s1 : 0);
  }
}

TEST(RodBox, ElementFramesRunAlongTheirRods) {
  kinevo::ModelPtr m = RodModel(0.1, 0.2);
  kinevo::DataPtr d(kv_makeData(m.get()));
  const kvtNum xpos[9] = {0, 0, 0, 2, 0, 0, 2, 0, 3};
  std::memcpy(d->flexvert_xpos, xpos, sizeof xpos);
  kvtNum rot[18], size[2];
  ASSERT_EQ(kv_rodBoxEdge(m.get(), d.get(), 0, rot, size), 1);
  EXPECT_EQ(size[0], 0.1);
  // Local z of element 0 (third column) is +x, of element 1 it is +z.
  EXPECT_NEAR(rot[2], 1, 1e-12);
  EXPECT_NEAR(rot[5], 0, 1e-12);
  EXPECT_NEAR(rot[8], 0, 1e-12);
  EXPECT_NEAR(rot[9 + 8], 1, 1e-12);
  EXPECT_NEAR(rot[9 + 0], 1, 1e-12);

  // An element naming a vertex outside the flex keeps the identity.
  m->flex_elem[3] = 9;
  ASSERT_EQ(kv_rodBoxEdge(m.get(), d.get(), 0, rot, size), 1);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(rot[9 + k], k % 4 == 0 ? 1 : 0);

  kinevo::ModelPtr round = RodModel(0, 0);
  EXPECT_EQ(kv_rodBoxEdge(round.get(), d.get(), 0, rot, size), 0);
}

TEST(SleepCycle, LowestTreeOfTheCycle) {
  // Trees 1 -> 3 -> 2 -> 1 sleep together; 0 is awake; 4 -> 5 -> 9 is a broken chain.
  const int asleep[6] = {-1, 3, 1, 2, 5, 9};
  EXPECT_EQ(kv_sleepCycle(asleep, 6, 3), 1);
  EXPECT_EQ(kv_sleepCycle(asleep, 6, 2), 1);
  EXPECT_EQ(kv_sleepCycle(asleep, 6, 0), 0);
  EXPECT_EQ(kv_sleepCycle(asleep, 6, 5), 5);
  EXPECT_EQ(kv_sleepCycle(asleep, 6, 4), 4);
  EXPECT_EQ(kv_sleepCycle(asleep, 6, 6), -1);
  EXPECT_EQ(kv_sleepCycle(asleep, 6, -1), -1);
  EXPECT_EQ(kv_sleepCycle(nullptr, 6, 1), -1);
}

TEST(TendonConstraintRows, NoneAfterReset) {
  kvModel sizes;
  std::memset(&sizes, 0, sizeof sizes);
  sizes.nbody = 1;
  sizes.ntendon = 2;
  kinevo::ModelPtr m = kinevo::testing::Make(sizes);
  kinevo::DataPtr d(kv_makeData(m.get()));
  EXPECT_EQ(d->ten_efcadr[0], -1);
  EXPECT_EQ(d->ten_efcadr[1], -1);
}

}  // namespace
