/*
 * Turns one tendon's wrap points into pairs of points, each pair a straight segment with the
 * tendon's width. CheckTendon runs first, because everything after it indexes the wrap and geom
 * arrays unchecked. A catenary tendon is then drawn as one curve between its first two wrap
 * points. Any other tendon is walked pair by pair: a pulley leaves a gap, two geoms give a
 * geodesic, and the rest is a straight line.
 */
#include "studio/scene/tendon_path.h"

#include <cstdint>

namespace kinevo {

namespace {

// The lowest wrap object id that CheckTendon accepts; ids from 0 up are geoms.
constexpr int kWrapPulley = -2;

// The range of wrap points and the geoms they name are inside the arrays.
bool CheckTendon(const kvModel* m, const kvData* d, int t) {
  if (!m || !d || t < 0 || t >= m->ntendon) {
    kvu_error("Invalid tendon index %d", t);
    return false;
  }
  const int64_t adr = d->ten_wrapadr[t], num = d->ten_wrapnum[t];
  const char* fault = nullptr;
  // The data holds two wrap points per model wrap object.
  if (adr < 0 || num < 0 || adr + num > 2 * int64_t(m->nwrap)) {
    fault = "wrap points outside the data's wrap points";
  }
  // A range fault found above keeps this loop from running, so wrap_obj is not read out of range.
  for (int64_t i = adr; !fault && i < adr + num; ++i) {
    const int object = d->wrap_obj[i];
    if (object < kWrapPulley || object >= m->ngeom) fault = "wrap object outside the model's geoms";
  }
  if (fault) {
    kvu_error("Invalid tendon %d: %s.", t, fault);
    return false;
  }
  return true;
}

void AppendSegment(std::vector<TendonPoint>* points, const kvtNum* a, const kvtNum* b,
                   float width) {
  points->push_back({float(a[0]), float(a[1]), float(a[2]), width});
  points->push_back({float(b[0]), float(b[1]), float(b[2]), width});
}

void AppendCurve(std::vector<TendonPoint>* points, const kvtNum* curve, int n, float width) {
  // n points give n - 1 segments, with inner points stored twice; n of 0 or 1 appends nothing.
  for (int i = 0; i + 1 < n; ++i) AppendSegment(points, curve + 3 * i, curve + 3 * (i + 1), width);
}

}  // namespace

int TendonCurvePoints(const kvModel* m) {
  const int slices = m->vis.quality.numslices;
  // Comparing before adding keeps slices + 1 from overflowing: 28 slices give 29 points, 63 or
  // more give 64.
  return slices < kMaxTendonCurvePoints - 1 ? slices + 1 : kMaxTendonCurvePoints;
}

void AppendTendonPath(const kvModel* m, const kvData* d, int t, std::vector<TendonPoint>* points) {
  if (!CheckTendon(m, d, t)) return;
  const float width = static_cast<float>(m->tendon_width[t]);
  const int max_points = TendonCurvePoints(m);
  kvtNum curve[kMaxTendonCurvePoints * 3];
  const int adr = d->ten_wrapadr[t], num = d->ten_wrapnum[t];

  kvtNum length = 0;
  if (kvv_isCatenary(m, d, t, &length)) {
    if (num < 2) return;
    kvtNum x0[3], x1[3];
    kvu_copy3(x0, d->wrap_xpos + 3 * adr);
    kvu_copy3(x1, d->wrap_xpos + 3 * (adr + 1));
    const int n = kvv_catenary(x0, x1, m->opt.gravity, length, curve, max_points);
    AppendCurve(points, curve, n, width);
    return;
  }

  for (int i = adr; i + 1 < adr + num; ++i) {
    const int first = d->wrap_obj[i], second = d->wrap_obj[i + 1];
    if (first == kWrapPulley || second == kWrapPulley) continue;
    const kvtNum* a = d->wrap_xpos + 3 * i;
    const kvtNum* b = d->wrap_xpos + 3 * (i + 1);
    if (first < 0 || second < 0) {
      AppendSegment(points, a, b, width);
      continue;
    }
    // The geodesic reads the wrap point before the pair too. The tendon's first pair has none
    // inside the tendon, so the pair's own first point stands in for it.
    kvtNum wrap[9];
    kvu_copy3(wrap, i > adr ? d->wrap_xpos + 3 * (i - 1) : a);
    kvu_copy3(wrap + 3, a);
    kvu_copy3(wrap + 6, b);
    // Both ends are geoms here, and the first one's pose, size and type shape the arc.
    const int g = first;
    const int n = kvv_geodesic(curve, max_points, d->geom_xpos + 3 * g, d->geom_xmat + 9 * g,
                               m->geom_size[3 * g], m->geom_type[g], wrap);
    AppendCurve(points, curve, n, width);
  }
}

}  // namespace kinevo
