/* Test-only knobs of the batch interface and the queries (call log, scripted ray results). */
#ifndef KINEVO_KVTEST_BATCH_H_
#define KINEVO_KVTEST_BATCH_H_

#include <kinevo/kinevo.h>

KV_EXTERN_C_BEGIN

/* ---- log of kvb_* calls and their arguments ----
   While recording (kvtest_setRecording), every kvb_* call that takes arguments worth checking
   appends one entry on entry, before it checks them. Entries are numbered from 0 in call order. */
KV_API void kvtest_batchLogClear(void);
KV_API int kvtest_batchLogSize(void);
/* Engine call of entry i ("kvb_step", ...), or null when i is out of range. */
KV_API const char* kvtest_batchLogCall(int i);
/* An integer argument of entry i by name, or -999999 when the entry has none of that name:
   "batch" (address), "n", "nstep", "stage", "sim", "nsim", "nthread", "persistent", "nrec",
   "control_spec", "flags", "ids_null", "keyframe_null", "control_null", "models_null",
   "kernel" and "task" (addresses), "model" (address), "dst" (address). */
KV_API int64_t kvtest_batchLogValue(int i, const char* key);
/* Copies of the id list and the keyframe list of entry i into out (at most max); returns their
   count, or -1 when the list was null. */
KV_API int kvtest_batchLogIds(int i, int* out, int max);
KV_API int kvtest_batchLogKeyframe(int i, int* out, int max);
/* The name argument of kvb_output / kvb_expand / kvb_expanded, or null. */
KV_API const char* kvtest_batchLogName(int i);
/* Model pointers of kvb_setModels (nsim of them, or -1 for a null list). */
KV_API int kvtest_batchLogModels(int i, const void** out, int max);
/* Record r of a kvb_rollout entry: the field (null for a state record), spec and destination.
   Returns 0 when there is no such record. */
KV_API int kvtest_batchLogRecord(int i, int r, const char** field, int* spec, void** dest);

/* Batches deleted with kvb_deleteBatch (non-null) while recording, since the last
   kvtest_batchLogClear. */
KV_API int kvtest_batchDeleteCount(void);

/* ---- scripted ray results ----
   While results are queued, kv_ray returns the next one (distance, geom id, normal) instead of
   casting. */
KV_API void kvtest_rayScript(double dist, int geomid, double nx, double ny, double nz);
KV_API void kvtest_rayClearScript(void);

/* ---- camera moves ----
   Every kvv_moveCamera call is logged (action, reldx, reldy). */
KV_API int kvtest_moveCameraCount(void);
/* Returns 0 when i is out of range. */
KV_API int kvtest_moveCameraCall(int i, int* action, double* reldx, double* reldy);
KV_API void kvtest_moveCameraClear(void);

KV_EXTERN_C_END

#endif
