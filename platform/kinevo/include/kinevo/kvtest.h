/* Test-only knobs of the engine. Not part of the public interface (not in kinevo.h). */
#ifndef KINEVO_KVTEST_H_
#define KINEVO_KVTEST_H_

#include <kinevo/kinevo.h>

KV_EXTERN_C_BEGIN

/* Forget every scripted message, counter, probe and block, and stop recording. */
KV_API void kvtest_reset(void);
/* Recording of calls: while on, engine entries are counted (kvtest_callCount) and kvb_* calls
   and batch deletions are logged (kvtest_batchLog*, kvtest_batchDeleteCount). Off at start and
   after kvtest_reset, so that a long run keeps neither the log nor shared counters. */
KV_API void kvtest_setRecording(int on);

/* ---- scripted messages ---- */
/* At the next entry into engine call `call` ("kv_step", "kvb_step", ...) emit one log record
   with this level, prefix (may be null) and text, as the engine would. Several may be queued. */
KV_API void kvtest_scriptMessage(const char* call, int level, const char* prefix, const char* text);
/* Emit a record now, on the calling thread. */
KV_API void kvtest_emit(int level, const char* prefix, const char* text);
/* At the next entry into engine call `call` fire slot `slot` on the calling thread, as
   kvtest_fire(slot, m, d, arg, 0, NULL) would (m and d may be null). Queued with the scripted
   messages, in order; fired without holding any knob lock. */
KV_API void kvtest_scriptFire(const char* call, const char* slot, const kvModel* m, kvData* d,
                              int arg);

/* ---- the error path ---- */
/* Errors that kvu_error reported on any thread, and the last message. */
KV_API int kvtest_errorCount(void);
KV_API const char* kvtest_lastError(void); /* a per-thread copy */

/* ---- callback slots ---- */
/* Fire slot `slot` (its engine name, e.g. "kvcb_control") as the engine would, on this thread
   (new_thread 0) or on a new native thread that is joined before returning. `arg` is the id,
   stage, geom or byte count the slot takes; *result (may be null) receives a numeric result.
   Returns 0 when fired, 1 when the slot is empty, -1 for an unknown name. */
KV_API int kvtest_fire(const char* slot, const kvModel* m, kvData* d, int arg, int new_thread,
                       double* result);
/* C callbacks that count their calls, for installing through ctypes. */
KV_API void kvtest_cb_user_warning(const char* msg);
KV_API void* kvtest_cb_user_malloc(size_t size);
KV_API void kvtest_cb_user_free(void* ptr);
KV_API void kvtest_cb_passive(const kvModel* m, kvData* d);
KV_API void kvtest_cb_control(const kvModel* m, kvData* d);
KV_API int kvtest_cb_contactfilter(const kvModel* m, kvData* d, int g1, int g2);
KV_API void kvtest_cb_sensor(const kvModel* m, kvData* d, int stage);
KV_API kvtNum kvtest_cb_time(void);
KV_API kvtNum kvtest_cb_act_dyn(const kvModel* m, const kvData* d, int id);
KV_API kvtNum kvtest_cb_act_gain(const kvModel* m, const kvData* d, int id);
KV_API kvtNum kvtest_cb_act_bias(const kvModel* m, const kvData* d, int id);
/* Calls of the kvtest_cb_* function of `slot`. */
KV_API int kvtest_callbackCount(const char* slot);

/* Calls `fn` (a `void* (*)(const void*)`, e.g. a wrapper lookup) with `raw` on a new native
   thread and returns its result. */
KV_API void* kvtest_callOnThread(uintptr_t fn, const void* raw);

/* ---- interpreter-lock probe ---- */
/* When on, each engine entry records whether the calling thread held Python's interpreter lock
   (PyGILState_Check, found at run time; the engine does not link Python). */
KV_API void kvtest_setGilProbe(int on);
/* 1 held, 0 not held, -1 never entered (or no interpreter in the process). */
KV_API int kvtest_gilHeld(const char* call);
/* How often `call` was entered while recording, since the last reset. */
KV_API int kvtest_callCount(const char* call);

/* ---- blocking ---- */
/* The next entry into `call` blocks until kvtest_release. */
KV_API void kvtest_blockNext(const char* call);
/* Waits until a call is blocked; 1 when one is, 0 after `timeout` seconds. */
KV_API int kvtest_waitBlocked(double timeout);
KV_API void kvtest_release(void);

/* ---- resources ---- */
KV_API int kvtest_providerRegistrations(void);
/* Drop every registered provider (for test isolation). */
KV_API void kvtest_clearProviders(void);

/* ---- process-wide locks ---- */
/* The next call to take the engine's process-wide lock `name` in the call named here stops inside
   its critical section, holding the lock, until kvtest_letGoOfLock; 0 for an unknown name.
   "resource_providers": kvp_providerCount; "wrappers": _kvPRIVATE_findWrapper; "log_config":
   kvu_getLogConfig (and the printing of a record that no handler took); "last_error": kvu_error;
   "batch_log": kvtest_batchLogSize; "camera_moves": kvtest_moveCameraCount; "ray_script":
   kvtest_rayClearScript; "test_knobs": kvtest_reset. */
KV_API int kvtest_stopInsideLock(const char* name);
/* Waits until a call has stopped there since the last kvtest_stopInsideLock; 1 when one has, 0
   after `timeout` seconds. */
KV_API int kvtest_waitStoppedInsideLock(double timeout);
/* The stopped call goes on; a stop that no call has met yet is dropped. */
KV_API void kvtest_letGoOfLock(void);

KV_EXTERN_C_END

#include <kinevo/kvtest_batch.h>

#endif
