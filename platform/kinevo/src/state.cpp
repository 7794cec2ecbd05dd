// The state as a flat vector of selected components, in bit order.
#include "platform/kinevo/src/internal.h"

#include <cstring>

namespace {

// Runs before any component is visited, so a bad signature reads and writes nothing.
bool CheckSig(unsigned int sig, const char* func) {
  if (sig <= kvSTATE_FULL) return true;
  kvu_error("%s: invalid state signature %u >= 2^%d", func, sig, kvNSTATE);
  return false;
}

// Visits each selected component: f(component, pointer into d or null for eq_active, size).
template <typename F>
void ForEachComponent(const kvModel* m, const kvData* d, unsigned int sig, F f) {
  // Ascending bit order defines the layout, and unselected components leave no gap: with bits 0
  // and 2 set, component 2 directly follows component 0. kv_getState and kv_setState share this
  // walk, so a vector saved with one sig must be restored with the same sig.
  for (int c = 0; c < kvNSTATE; ++c) {
    if (!(sig & (1u << c))) continue;
    f(c, kinevo::internal::ComponentData(d, c), kinevo::internal::ComponentSize(m, c));
  }
}

}  // namespace

namespace kinevo::internal {

kvtNum* ComponentData(const kvData* d, int component) {
  switch (1 << component) {
    case kvSTATE_TIME:
      // The time is a plain member, so its address is const here; the cast lets kv_setState write
      // through the same accessor.
      return const_cast<kvtNum*>(&d->time);
    case kvSTATE_QPOS:
      return d->qpos;
    case kvSTATE_QVEL:
      return d->qvel;
    case kvSTATE_ACT:
      return d->act;
    case kvSTATE_HISTORY:
      return d->history;
    case kvSTATE_WARMSTART:
      return d->qacc_warmstart;
    case kvSTATE_CTRL:
      return d->ctrl;
    case kvSTATE_QFRC_APPLIED:
      return d->qfrc_applied;
    case kvSTATE_XFRC_APPLIED:
      return d->xfrc_applied;
    case kvSTATE_EQ_ACTIVE:
      // These flags are converted one by one in kv_getState and kv_setState, which must test for
      // this component before using the pointer.
      return nullptr;
    case kvSTATE_MOCAP_POS:
      return d->mocap_pos;
    case kvSTATE_MOCAP_QUAT:
      return d->mocap_quat;
    case kvSTATE_USERDATA:
      return d->userdata;
    case kvSTATE_PLUGIN:
      return d->plugin_state;
    case kvSTATE_PLASTIC:
      return d->plastic;
  }
  // Pairs with the size 0 from ComponentSize, so the callers skip such a component and never touch
  // the null.
  return nullptr;
}

// Counts values, not bytes. Forces take 6 per body, so 3 bodies give 18; mocap poses take 3 for
// position and 4 for the quaternion.
int ComponentSize(const kvModel* m, int component) {
  switch (1 << component) {
    case kvSTATE_TIME:
      return 1;
    case kvSTATE_QPOS:
      return m->nq;
    case kvSTATE_QVEL:
      return m->nv;
    case kvSTATE_ACT:
      return m->na;
    case kvSTATE_HISTORY:
      return m->nhistory;
    case kvSTATE_WARMSTART:
      return m->nv;
    case kvSTATE_CTRL:
      return m->nu;
    case kvSTATE_QFRC_APPLIED:
      return m->nv;
    case kvSTATE_XFRC_APPLIED:
      return 6 * m->nbody;
    case kvSTATE_EQ_ACTIVE:
      return m->neq;
    case kvSTATE_MOCAP_POS:
      return 3 * m->nmocap;
    case kvSTATE_MOCAP_QUAT:
      return 4 * m->nmocap;
    case kvSTATE_USERDATA:
      return m->nuserdata;
    case kvSTATE_PLUGIN:
      return m->npluginstate;
    case kvSTATE_PLASTIC:
      return m->nplastic;
  }
  return 0;
}

}  // namespace kinevo::internal

extern "C" {

// The length state must have for the same sig in the two calls below. Null models and invalid
// signatures give 0.
KV_API int kv_stateSize(const kvModel* m, unsigned int sig) {
  if (!m || !CheckSig(sig, "kv_stateSize")) return 0;
  int size = 0;
  for (int c = 0; c < kvNSTATE; ++c) {
    if (sig & (1u << c)) size += kinevo::internal::ComponentSize(m, c);
  }
  return size;
}

KV_API void kv_getState(const kvModel* m, const kvData* d, kvtNum* state, unsigned int sig) {
  if (!m || !d || !state || !CheckSig(sig, "kv_getState")) return;
  if (!kinevo::internal::DataFits(m, d, "kv_getState")) return;
  ForEachComponent(m, d, sig, [&](int c, kvtNum* p, int n) {
    // Skipping empty components also keeps memcpy away from arrays that may be null.
    if (n <= 0) return;
    if ((1 << c) == kvSTATE_EQ_ACTIVE) {
      for (int i = 0; i < n; ++i) state[i] = d->eq_active[i];
    } else {
      std::memcpy(state, p, sizeof(kvtNum) * static_cast<size_t>(n));
    }
    // state is captured by reference, so this moves the write position on for the next component.
    state += n;
  });
}

// Only copies the selected components; nothing that depends on them is recomputed here.
KV_API void kv_setState(const kvModel* m, kvData* d, const kvtNum* state, unsigned int sig) {
  if (!m || !d || !state || !CheckSig(sig, "kv_setState")) return;
  if (!kinevo::internal::DataFits(m, d, "kv_setState")) return;
  ForEachComponent(m, d, sig, [&](int c, kvtNum* p, int n) {
    if (n <= 0) return;
    if ((1 << c) == kvSTATE_EQ_ACTIVE) {
      // Any nonzero value turns the constraint on, so 0.5 is stored as 1 and kv_getState later
      // returns 1.
      for (int i = 0; i < n; ++i) d->eq_active[i] = state[i] != 0;
    } else {
      std::memcpy(p, state, sizeof(kvtNum) * static_cast<size_t>(n));
    }
    state += n;
  });
}

}  // extern "C"
