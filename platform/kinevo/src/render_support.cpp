// Rod cross-sections of flexes and sleep cycles of trees, for the renderer's model scene.
#include <kinevo/kv_math.h>
#include <kinevo/kv_render_support.h>

#include <cstdint>

namespace {

bool IsRodFlex(const kvModel* m, int flex) {
  return m && flex >= 0 && flex < m->nflex && m->flex_dim[flex] == 1;
}

}  // namespace

extern "C" {

// Returns 1 only for a flex of dimension 1 with two positive sizes; otherwise size is zeroed. A
// null size just asks the question.
KV_API int kv_rodBoxSize(const kvModel* m, int flex, kvtNum size[2]) {
  if (size) size[0] = size[1] = 0;
  if (!IsRodFlex(m, flex)) return 0;
  const kvtNum* s = m->flex_rodsize + 2 * flex;
  // Written as a negated test so that NaN sizes are refused too.
  if (!(s[0] > 0 && s[1] > 0)) return 0;
  if (size) {
    size[0] = s[0];
    size[1] = s[1];
  }
  return 1;
}

// Fills one 3x3 matrix per element, so rot needs room for 9 * flex_elemnum values. With d or rot
// null it only reports the size.
KV_API int kv_rodBoxEdge(const kvModel* m, const kvData* d, int flex, kvtNum* rot, kvtNum size[2]) {
  if (!kv_rodBoxSize(m, flex, size)) return 0;
  if (!d || !rot) return 1;
  // 64-bit values keep the sums in the range checks from overflowing int.
  const int64_t vertadr = m->flex_vertadr[flex], vertnum = m->flex_vertnum[flex];
  const int64_t elemnum = m->flex_elemnum[flex], dataadr = m->flex_elemdataadr[flex];
  const bool vertices_fit = vertadr >= 0 && vertnum >= 0 && vertadr + vertnum <= m->nflexvert;
  const bool elements_fit =
      dataadr >= 0 && elemnum >= 0 && dataadr + 2 * elemnum <= m->nflexelemdata;
  for (int64_t e = 0; e < elemnum; ++e) {
    kvtNum* r = rot + 9 * e;
    // Entries 0, 4 and 8 are the diagonal. The identity remains for elements skipped below: bad
    // ranges, bad vertex indices or zero length.
    for (int k = 0; k < 9; ++k) r[k] = k % 4 == 0 ? 1 : 0;
    if (!vertices_fit || !elements_fit) continue;
    const int v0 = m->flex_elem[dataadr + 2 * e], v1 = m->flex_elem[dataadr + 2 * e + 1];
    if (v0 < 0 || v0 >= vertnum || v1 < 0 || v1 >= vertnum) continue;
    kvtNum dir[3];
    kvu_sub3(dir, d->flexvert_xpos + 3 * (vertadr + v1), d->flexvert_xpos + 3 * (vertadr + v0));
    if (kvu_norm3(dir) <= 0) continue;
    kvtNum quat[4];
    kvu_quatZ2Vec(quat, dir);
    kvu_quat2Mat(r, quat);
  }
  return 1;
}

// Every tree of a closed cycle gets the same answer, its lowest index: with {2, -1, 0}, trees 0
// and 2 both give 0. A tree with a negative entry gives its own index.
KV_API int kv_sleepCycle(const int* tree_asleep, int ntree, int tree) {
  if (!tree_asleep || tree < 0 || tree >= ntree) return -1;
  int lowest = tree;
  int t = tree;
  // A cycle visits each tree once; a broken chain ends the walk.
  for (int step = 0; step < ntree; ++step) {
    const int next = tree_asleep[t];
    if (next < 0 || next >= ntree || next == tree) break;
    if (next < lowest) lowest = next;
    t = next;
  }
  return lowest;
}

}  // extern "C"
