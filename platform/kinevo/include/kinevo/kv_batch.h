/* The batch interface: many simulations of one model stepped on worker threads.

   Each simulation has its own data. The simulations share the batch's copy of the model until
   kvb_setModels gives them models of their own, or an expansion (kvb_expand) needs a model per
   simulation. Calls run the selected simulations on the batch's workers and return when all are
   done; a call of a few microseconds of work runs on the calling thread instead, as a worker
   would, and so does every call when the system refuses every worker thread. A simulation
   named several times runs its items in list order on one worker. The batch's
   buffers (kvb_state, kvb_warning, kvb_status and the named views) are the simulations' state
   as seen between calls: every call loads them into the data first and stores them back
   afterwards, so writes through them reach the simulations.

   Errors: a bad argument is reported with kvu_error on the calling thread (and the call
   returns -1 or null); an engine error inside one simulation's work ends that simulation's
   part of the call and is kept as its text (kvb_error) with status kvbSTATUS_ERROR, until a
   reset of that simulation clears it. The calls that run work return the number of
   simulations that failed in them. */
#ifndef KINEVO_KV_BATCH_H_
#define KINEVO_KV_BATCH_H_

#include <stdbool.h>

#include <kinevo/kv_data.h>
#include <kinevo/kv_model.h>

typedef struct kvBatch_ kvBatch; /* opaque */

struct kvbConfig_ {
  int nthread;     /* worker threads; 0 = one per hardware thread */
  bool persistent; /* keep the workers between calls */
};
typedef struct kvbConfig_ kvbConfig;

/* One rollout record: a data field (by name) or, with field null, the state components `spec`. */
struct kvbRolloutRecord_ {
  const char* field;
  int spec;
  void* dest;
};
typedef struct kvbRolloutRecord_ kvbRolloutRecord;

/* kvb_status values. */
typedef enum kvbStatus_ { kvbSTATUS_OK = 0, kvbSTATUS_ERROR = 1 } kvbStatus;

typedef void (*kvbKernel)(const kvModel* m, kvData* d, int sim, void* task);

KV_EXTERN_C_BEGIN

KV_API void kvb_defaultConfig(kvbConfig* cfg);
/* Copies the model once, for all simulations. Null on failure, with the reason in err. */
KV_API kvBatch* kvb_makeBatch(const kvModel* m, int nsim, const kvbConfig* cfg, char* err,
                              int errsz);
KV_API void kvb_deleteBatch(kvBatch* b);

KV_API int kvb_nsim(const kvBatch* b);
KV_API int kvb_nthread(const kvBatch* b);
KV_API int kvb_nstate(const kvBatch* b);
KV_API int kvb_persistent(const kvBatch* b);
KV_API const kvModel* kvb_model(const kvBatch* b);

/* Stable for the life of the batch. */
KV_API kvtNum* kvb_state(kvBatch* b);              /* nsim x nstate */
KV_API int* kvb_warning(kvBatch* b);               /* nsim x kvNWARNING x 2 */
KV_API int* kvb_status(kvBatch* b);                /* nsim */
KV_API const char* kvb_error(kvBatch* b, int sim); /* never null */

/* Named views, nsim rows of a x bsize bytes (a elements of bsize bytes), stable for the batch's
   life; null for an unknown name.
   kvb_output: data field `name` of each simulation, refreshed after every call.
   kvb_expand: model field `name`, one copy per simulation, written into the simulation's model
     before every call (per-simulation model parameters).
   kvb_expanded: the view of kvb_expand for a name already expanded, else null. */
KV_API void* kvb_output(kvBatch* b, const char* name, int* a, int* bsize);
KV_API void* kvb_expand(kvBatch* b, const char* name, int* a, int* bsize);
KV_API void* kvb_expanded(kvBatch* b, const char* name, int* a, int* bsize);
/* `component` is one kvtState bit; the result points at it in simulation 0's row of kvb_state
   and *size receives its number of doubles. */
KV_API kvtNum* kvb_stateComponent(kvBatch* b, int component, int* size);

/* ids null: every simulation; ids non-null with n = 0: none. Ids must be in [0, nsim).
   stage (kvtStage) is computed after the work: NONE nothing, POS and VEL kinematics and
   centres of mass, ACC a full kv_forward. */
KV_API int kvb_step(kvBatch* b, const int* ids, int n, int nstep, int stage);
KV_API int kvb_forward(kvBatch* b, const int* ids, int n, int stage);
/* keyframe: one per selected simulation (nsim when ids is null), -1 for the model's default
   state; null resets every selected simulation to its default state. */
KV_API int kvb_reset(kvBatch* b, const int* ids, int n, const int* keyframe, int stage);
/* Writes the expanded model fields into the selected simulations' models and recomputes what
   depends on them (a full kv_forward). */
KV_API int kvb_setConst(kvBatch* b, const int* ids, int n);
/* Copy simulation sim's model or data into dst, which must have the same sizes; 0 or -1. */
KV_API int kvb_getModel(kvBatch* b, int sim, kvModel* dst);
KV_API int kvb_getData(kvBatch* b, int sim, kvData* dst);
/* models: nsim entries (copied; simulations given the same model share one copy while no
   field is expanded), or null to go back to the batch's own model. Every model must have the
   batch model's counts (the simulations keep their data). 0 or -1. */
KV_API int kvb_setModels(kvBatch* b, const kvModel** models);
/* For each position i of the id list and step t: control row (i*nstep + t) is set with
   kv_setState(control_spec) when control is given, the simulation steps, then each record
   copies its data field (or, with field null, the state components `spec`) into row
   (i*nstep + t) of its destination. */
KV_API int kvb_rollout(kvBatch* b, const int* ids, int nids, int nstep, const kvtNum* control,
                       int control_spec, const kvbRolloutRecord* recs, int nrec);
/* Calls kernel(model, data, sim, task) for each selected simulation on the workers; flags 0. */
KV_API int kvb_apply(kvBatch* b, const int* ids, int n, kvbKernel kernel, void* task, int flags);

KV_EXTERN_C_END

#endif
