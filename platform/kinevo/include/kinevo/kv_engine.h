/* Core engine calls: models, data, simulation, state and names. */
#ifndef KINEVO_KV_ENGINE_H_
#define KINEVO_KV_ENGINE_H_

#include <kinevo/kv_data.h>
#include <kinevo/kv_model.h>
#include <kinevo/kv_resource.h>

KV_EXTERN_C_BEGIN

/* ---- models ----------------------------------------------------------------------------- */

/* Loads a model from a JSON description or a saved binary model. `filename` goes through
   kvu_openResource, so VFS entries and provider names ("prefix:name") work. Null on failure, with
   a message naming the offending field in `error`. */
KV_API kvModel* kv_loadModel(const char* filename, const kvVFS* vfs, char* error, int nerror);
/* Same, from a JSON text in memory. */
KV_API kvModel* kv_parseModel(const char* json, char* error, int nerror);
/* Same, from the bytes written by kv_saveModel. */
KV_API kvModel* kv_loadModelBuffer(const void* buffer, int nbuffer, char* error, int nerror);
/* A model with the counts of `sizes` (everything before `opt`), default options and zeroed arrays
   made structurally valid: bodies hang on the world, joints are hinges where coordinates exist. */
KV_API kvModel* kv_makeModel(const kvModel* sizes, char* error, int nerror);
/* Deep copy; allocates when dest is null, else dest must have the same counts. */
KV_API kvModel* kv_copyModel(kvModel* dest, const kvModel* src);
KV_API void kv_deleteModel(kvModel* m);
/* Bytes that kv_saveModel writes. */
KV_API int kv_sizeModel(const kvModel* m);
/* Writes the binary model to `filename` (when not null) and to `buffer` (when not null and
   buffer_sz is at least kv_sizeModel; otherwise a warning and nothing written). */
KV_API void kv_saveModel(const kvModel* m, const char* filename, void* buffer, int buffer_sz);
/* Checks every index and address of the model against its counts; 0 when valid, else -1 with
   the first fault in `error`. */
KV_API int kv_validateModel(const kvModel* m, char* error, int nerror);
/* Pixels of texture `texid` (held data, or a binary PPM file named by its path) as a block to be
   released with kvu_free. Returns 0 on success. */
KV_API int kv_loadTexture(const kvModel* m, int texid, unsigned char** pixels, int* width,
                          int* height, int* colorspace, char* error, int nerror);

/* ---- data ------------------------------------------------------------------------------- */

KV_API kvData* kv_makeData(const kvModel* m);
/* Deep copy; allocates when dest is null. */
KV_API kvData* kv_copyData(kvData* dest, const kvModel* m, const kvData* src);
KV_API void kv_deleteData(kvData* d);
KV_API void kv_resetData(const kvModel* m, kvData* d);
/* Reset, then load keyframe `key` (a key out of range only resets). */
KV_API void kv_resetDataKeyframe(const kvModel* m, kvData* d, int key);
/* Zeroes the controls. */
KV_API void kv_resetCtrl(const kvModel* m, kvData* d);

/* ---- simulation ------------------------------------------------------------------------- */

/* One step: kv_forward, then semi-implicit Euler integration; time += timestep. */
KV_API void kv_step(const kvModel* m, kvData* d);
/* Everything that depends on the state: kinematics, forces, accelerations, sensors. */
KV_API void kv_forward(const kvModel* m, kvData* d);
/* Body, joint, geom, site, camera and light poses, and cdof. cdof row i = (angular axis,
   linear velocity of the world origin): the velocity of a point p due to dof i is
   lin + ang x p. */
KV_API void kv_kinematics(const kvModel* m, kvData* d);
/* Subtree centres of mass (subtree_com). */
KV_API void kv_comPos(const kvModel* m, kvData* d);
/* Flex vertex positions from their bodies. */
KV_API void kv_flex(const kvModel* m, kvData* d);
/* Dense mass matrix into d->M (nv x nv, row-major), armature included. */
KV_API void kv_crb(const kvModel* m, kvData* d);
/* x = M^-1 y for n vectors of size nv, from the factor of the last kv_forward. */
KV_API void kv_solveM(const kvModel* m, kvData* d, kvtNum* x, const kvtNum* y, int n);
/* x = sqrt(M)^-1 y in the sense x'x = y' M^-1 y; sqrtInvD may be null. */
KV_API void kv_solveM2(const kvModel* m, kvData* d, kvtNum* x, const kvtNum* y,
                       const kvtNum* sqrtInvD, int n);

/* ---- state ------------------------------------------------------------------------------ */

/* Doubles in the components selected by `sig` (bit i = component i, kvtState). A signature with
   bits above 0x7FFF is an error. */
KV_API int kv_stateSize(const kvModel* m, unsigned int sig);
KV_API void kv_getState(const kvModel* m, const kvData* d, kvtNum* state, unsigned int sig);
KV_API void kv_setState(const kvModel* m, kvData* d, const kvtNum* state, unsigned int sig);

/* ---- names ------------------------------------------------------------------------------ */

/* Id of the named object of type `type` (kvtObj), or -1. */
KV_API int kv_name2id(const kvModel* m, int type, const char* name);
/* Name of object `id`, or null when it has none or the type or id is out of range. */
KV_API const char* kv_id2name(const kvModel* m, int type, int id);
/* Name of input j of actuator `act` ("<actuator>" or "<actuator>[j]"), or null. A per-thread
   buffer. */
KV_API const char* kv_actuatorInputName(const kvModel* m, int act, int j);

/* ---- name tables ------------------------------------------------------------------------ */

KV_API extern const char* kvDISABLESTRING[kvNDISABLE];
KV_API extern const char* kvENABLESTRING[kvNENABLE];
KV_API extern const char* kvSTATESTRING[kvNSTATE];
KV_API extern const char* kvTIMERSTRING[kvNTIMER];
/* Rows: name, default ("0"/"1"), shortcut key. */
KV_API extern const char* kvVISSTRING[kvNVISFLAG][3];
KV_API extern const char* kvRNDSTRING[kvNRNDFLAG][3];
KV_API extern const char* kvLABELSTRING[kvNLABEL];
KV_API extern const char* kvFRAMESTRING[kvNFRAME];

KV_EXTERN_C_END

#endif
