/* The batch interface: many simulations of one model stepped on worker threads. */
#ifndef KINEVO_KV_BATCH_H_
#define KINEVO_KV_BATCH_H_

#include <stdbool.h>

#include <kinevo/kv_data.h>
#include <kinevo/kv_model.h>

typedef struct kvBatch_ kvBatch;  /* opaque */

struct kvbConfig_ {
  int nthread;       /* worker threads; 0 = one per hardware thread */
  bool persistent;   /* keep the workers between calls */
};
typedef struct kvbConfig_ kvbConfig;

/* One rollout record: a data field (by name) or, with field null, the state components `spec`. */
struct kvbRolloutRecord_ {
  const char* field;
  int spec;
  void* dest;
};
typedef struct kvbRolloutRecord_ kvbRolloutRecord;

typedef void (*kvbKernel)(const kvModel* m, kvData* d, int sim, void* task);

KV_EXTERN_C_BEGIN

KV_API void kvb_defaultConfig(kvbConfig* cfg);
/* Copies the model. Null on failure, with the reason in err. */
KV_API kvBatch* kvb_makeBatch(const kvModel* m, int nsim, const kvbConfig* cfg, char* err,
                              int errsz);
KV_API void kvb_deleteBatch(kvBatch* b);

KV_API int kvb_nsim(const kvBatch* b);
KV_API int kvb_nthread(const kvBatch* b);
KV_API int kvb_nstate(const kvBatch* b);
KV_API int kvb_persistent(const kvBatch* b);
KV_API const kvModel* kvb_model(const kvBatch* b);

/* Stable for the life of the batch. */
KV_API kvtNum* kvb_state(kvBatch* b);    /* nsim x nstate */
KV_API int* kvb_warning(kvBatch* b);     /* nsim x kvNWARNING x 2 */
KV_API int* kvb_status(kvBatch* b);      /* nsim */
KV_API const char* kvb_error(kvBatch* b, int sim);  /* never null */

KV_API void* kvb_output(kvBatch* b, const char* name, int* a, int* bsize);
KV_API void* kvb_expand(kvBatch* b, const char* name, int* a, int* bsize);
KV_API void* kvb_expanded(kvBatch* b, const char* name, int* a, int* bsize);
KV_API kvtNum* kvb_stateComponent(kvBatch* b, int component, int* size);

/* ids null: every simulation; ids non-null with n = 0: none. */
KV_API int kvb_step(kvBatch* b, const int* ids, int n, int nstep, int stage);
KV_API int kvb_forward(kvBatch* b, const int* ids, int n, int stage);
KV_API int kvb_reset(kvBatch* b, const int* ids, int n, const int* keyframe, int stage);
KV_API int kvb_setConst(kvBatch* b, const int* ids, int n);
KV_API int kvb_getModel(kvBatch* b, int sim, kvModel* dst);
KV_API int kvb_getData(kvBatch* b, int sim, kvData* dst);
/* models: nsim entries (copied), or null to go back to the batch's own model. */
KV_API int kvb_setModels(kvBatch* b, const kvModel** models);
KV_API int kvb_rollout(kvBatch* b, const int* ids, int nids, int nstep, const kvtNum* control,
                       int control_spec, const kvbRolloutRecord* recs, int nrec);
KV_API int kvb_apply(kvBatch* b, const int* ids, int n, kvbKernel kernel, void* task, int flags);

KV_EXTERN_C_END

#endif
