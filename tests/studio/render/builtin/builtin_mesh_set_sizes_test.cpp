// Vertex and index counts of the twelve members of a built-in mesh set, built from the builders
// with the members' arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "studio/render/builtin/builtin_builders.h"
#include "tests/studio/render/builtin/builtin_mesh_checks.h"

namespace kinevo {
namespace {

struct Counts {
  size_t vertices, indices;
  bool operator==(const Counts&) const = default;
};

// The members by set index, as the mesh set builds them.
std::unique_ptr<BuiltinBuilder> MakeMember(int index, int S, int L, int N) {
  switch (index) {
    case 0:
      return std::make_unique<LineBuilder>();
    case 1:
      return std::make_unique<LineBoxBuilder>();
    case 2:
      return std::make_unique<PlaneBuilder>(N);
    case 3:
      return std::make_unique<HazeBuilder>(L);
    case 4:
      return std::make_unique<TriangleBuilder>();
    case 5:
      return std::make_unique<BoxBuilder>(N);
    case 6:
      return std::make_unique<SphereBuilder>(S, L);
    case 7:
      return std::make_unique<ConeBuilder>(S, L);
    case 8:
      return std::make_unique<DiskBuilder>(L, N);
    case 9:
      return std::make_unique<DomeBuilder>(S, L, false, true);
    case 10:
      return std::make_unique<DomeBuilder>(S, L, true, false);
    default:
      return std::make_unique<TubeBuilder>(S, L);
  }
}

// The size formulas of the set, with h = max(L, 3) and R the disk's ring count.
Counts Formula(int index, size_t S, size_t L, size_t N) {
  const size_t h = L < 3 ? 3 : L;
  const size_t limit = L < 32768 ? 65534 / h : 1;
  const size_t R = std::min<size_t>(std::max<size_t>(N, 1), limit);
  switch (index) {
    case 0:
      return {2, 2};
    case 1:
      return {8, 24};
    case 2:
      return {(N + 1) * (N + 1), 6 * N * N};
    case 3:
      return {3 * h, 12 * h};
    case 4:
      return {3, 3};
    case 5:
      return {6 * (N + 1) * (N + 1), 36 * N * N};
    case 6:
      return {S * (L + 1) + 2 * L, 6 * L * S};
    case 7:
      return {3 * L + 4 * L * (S - 1), 3 * L + 6 * L * (S - 1)};
    case 8:
      return {h * R + 1, h * (6 * R - 3)};
    case 9:
    case 10:
      return {S * (L + 1) + L, L * (6 * S - 3)};
    default:
      return {(L + 1) * (S + 1), 6 * L * S};
  }
}

TEST(BuiltinMeshSetSizes, TableForTwoFourOne) {
  const Counts expected[12] = {{2, 2},   {8, 24},  {4, 6},  {12, 48}, {3, 3},   {24, 36},
                               {18, 48}, {28, 36}, {5, 12}, {14, 36}, {14, 36}, {15, 48}};
  for (int i = 0; i < 12; ++i) {
    auto b = MakeMember(i, 2, 4, 1);
    EXPECT_EQ((Counts{b->positions.size(), b->index_count()}), expected[i]) << "member " << i;
  }
}

TEST(BuiltinMeshSetSizes, FormulasAttributesAndBounds) {
  const int triples[][3] = {{16, 28, 4}, {1, 1, 1}, {3, 2, 2}, {5, 9, 7}};
  for (const auto& t : triples) {
    for (int i = 0; i < 12; ++i) {
      auto b = MakeMember(i, t[0], t[1], t[2]);
      SCOPED_TRACE(::testing::Message()
                   << "member " << i << " of " << t[0] << "," << t[1] << "," << t[2]);
      testing::ExpectWellFormed(*b);
      EXPECT_EQ((Counts{b->positions.size(), b->index_count()}),
                Formula(i, size_t(t[0]), size_t(t[1]), size_t(t[2])));
      EXPECT_EQ(b->uvs.empty(), i <= 1);
      EXPECT_EQ(b->primitive_type,
                i <= 1 ? MESH_PRIMITIVE_TYPE_LINES : MESH_PRIMITIVE_TYPE_TRIANGLES);
      // Only the haze band goes without bounds.
      EXPECT_EQ(b->bounds_min == b->bounds_max, i == 3);
    }
  }
}

// A member of more than 65536 vertices has 32-bit indices, each addressing its own vertex: every
// triangle joins neighbouring vertices, as at coarser resolutions. With 16-bit indices the box of
// 110 quads (73926 vertices) and the cone of 256 x 256 (261888) drew triangles across the mesh.
TEST(BuiltinMeshSetSizes, MembersPastSixteenBitIndicesHaveWideIndices) {
  const int triples[][3] = {{16, 28, 110}, {256, 256, 4}, {4, 8, 300}};
  int wide_members = 0;
  for (const auto& t : triples) {
    for (int i = 0; i < 12; ++i) {
      auto b = MakeMember(i, t[0], t[1], t[2]);
      SCOPED_TRACE(::testing::Message()
                   << "member " << i << " of " << t[0] << "," << t[1] << "," << t[2]);
      testing::ExpectWellFormed(*b);  // the index width its vertex count needs
      EXPECT_EQ((Counts{b->positions.size(), b->index_count()}),
                Formula(i, size_t(t[0]), size_t(t[1]), size_t(t[2])));
      if (b->positions.size() <= 65536) continue;
      ++wide_members;
      testing::ExpectWindingFollowsNormals(*b);
      // At these resolutions no edge of these members is longer than 0.1.
      for (size_t k = 0; k + 2 < b->index_count(); k += 3) {
        for (int e = 0; e < 3; ++e) {
          const auto& p = b->positions[b->index(k + e)];
          const auto& q = b->positions[b->index(k + (e + 1) % 3)];
          const float d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
          ASSERT_LT(d, 0.1f) << "triangle " << k / 3;
        }
      }
    }
  }
  // The boxes of 110 and 300 quads, the plane of 300, the sphere, cone, domes and tube of 256 x
  // 256.
  EXPECT_EQ(wide_members, 2 + 1 + 5);
}

// Counts from Python or a model file may be zero or negative: every member is then built as for
// a count of 1 (the haze and the disk as for their minimum of 3 slices), never dividing by zero.
TEST(BuiltinMeshSetSizes, CountsBelowOneBuildAsOne) {
  for (int bad : {0, -1, -70000}) {
    for (int i = 0; i < 12; ++i) {
      SCOPED_TRACE(::testing::Message() << "member " << i << " with count " << bad);
      auto b = MakeMember(i, bad, bad, bad);
      auto one = MakeMember(i, 1, 1, 1);
      testing::ExpectWellFormed(*b);
      EXPECT_EQ(b->positions, one->positions);
      EXPECT_EQ(b->uvs, one->uvs);
      EXPECT_EQ(b->indices, one->indices);
      for (const auto& p : b->positions) {
        for (float c : p) ASSERT_TRUE(std::isfinite(c));
      }
    }
  }
  EXPECT_EQ(BoxBuilder(0).nquad, 1);
  EXPECT_EQ(BoxBuilder(0).step, 2.0f);
}

TEST(BuiltinMeshSetSizes, ReleaseDeletesThroughTheBase) {
  ReleaseBuiltinBuilder(nullptr);
  ReleaseBuiltinBuilder(MakeMember(6, 4, 8, 2).release());  // leak-checked under sanitizers
}

}  // namespace
}  // namespace kinevo
