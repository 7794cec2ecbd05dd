// Scripted ray results for tests (kvtest_rayScript): when any are queued, kv_ray returns the
// next one instead of casting.
#pragma once

namespace kinevo::ray {

// Pops the next scripted result; false when none is queued.
bool popScripted(double* dist, int* geomid, double normal[3]);

}  // namespace kinevo::ray
