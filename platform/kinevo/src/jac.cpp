// Jacobians of a point on a body (kv_jac), from the motion axes that kv_kinematics leaves in
// d->cdof: dof i moves a world point p with velocity lin_i + ang_i x p.
#include <kinevo/kinevo.h>

#include <cstring>

#include "platform/kinevo/src/internal.h"

extern "C" {

void kv_jac(const kvModel* m, const kvData* d, kvtNum* jacp, kvtNum* jacr, const kvtNum point[3],
            int body) {
  if (!m || !d || !point) {
    kvu_error("kv_jac: null argument");
    return;
  }
  if (!kinevo::internal::DataFits(m, d, "kv_jac")) return;
  int nv = m->nv;
  if (jacp) std::memset(jacp, 0, sizeof(kvtNum) * 3 * nv);
  if (jacr) std::memset(jacr, 0, sizeof(kvtNum) * 3 * nv);
  if (body < 0 || body >= m->nbody) {
    kvu_error("kv_jac: body %d out of range [0, %d)", body, m->nbody);
    return;
  }

  // Every dof of the body and of its ancestors moves the point; the world body has none.
  for (int b = body; b > 0; b = m->body_parentid[b]) {
    for (int i = m->body_dofadr[b]; i < m->body_dofadr[b] + m->body_dofnum[b]; i++) {
      const kvtNum* ang = d->cdof + 6 * i;
      const kvtNum* lin = ang + 3;
      if (jacr) {
        for (int k = 0; k < 3; k++) jacr[k * nv + i] = ang[k];
      }
      if (jacp) {
        kvtNum cross[3];
        kvu_cross(cross, ang, point);
        for (int k = 0; k < 3; k++) jacp[k * nv + i] = lin[k] + cross[k];
      }
    }
    if (m->body_parentid[b] == b) break;  // a malformed self-parent must not loop forever
  }
}

}  // extern "C"
