// The drawn path of a tendon: straight pieces between sites, arcs over the geoms it wraps, or
// the hanging curve of a slack tendon between two sites, as line segments with a width.
#pragma once

#include <array>
#include <vector>

#include <kinevo/kinevo.h>

namespace kinevo {

// x, y, z and width of one path point; points come in pairs, one pair per straight segment.
using TendonPoint = std::array<float, 4>;

// The most points of one curve piece.
constexpr int kMaxTendonCurvePoints = 64;

// Points per curve piece for the model's visual quality: its slice count + 1, at most 64.
int TendonCurvePoints(const kvModel* m);

// Appends the segments of tendon `tendon` to `points`. A tendon whose wrap points or wrapped
// geoms lie outside the data's or model's arrays is reported and appends nothing.
void AppendTendonPath(const kvModel* m, const kvData* d, int tendon,
                      std::vector<TendonPoint>* points);

}  // namespace kinevo
