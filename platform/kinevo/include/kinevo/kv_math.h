/* Small vector, matrix and quaternion helpers. Matrices are row-major; quaternions are w,x,y,z. */
#ifndef KINEVO_KV_MATH_H_
#define KINEVO_KV_MATH_H_

#include <kinevo/kv_types.h>

KV_EXTERN_C_BEGIN

/* ---- src/vis_math.cpp ---- */
KV_API void kvu_zero3(kvtNum res[3]);
KV_API void kvu_copy3(kvtNum res[3], const kvtNum data[3]);
KV_API void kvu_scl3(kvtNum res[3], const kvtNum vec[3], kvtNum scl);
KV_API void kvu_add3(kvtNum res[3], const kvtNum a[3], const kvtNum b[3]);
KV_API void kvu_sub3(kvtNum res[3], const kvtNum a[3], const kvtNum b[3]);
KV_API void kvu_addTo3(kvtNum res[3], const kvtNum vec[3]);
KV_API void kvu_addToScl3(kvtNum res[3], const kvtNum vec[3], kvtNum scl);
KV_API kvtNum kvu_dot3(const kvtNum a[3], const kvtNum b[3]);
KV_API kvtNum kvu_dist3(const kvtNum a[3], const kvtNum b[3]);
KV_API kvtNum kvu_norm3(const kvtNum vec[3]);
/* Normalises in place and returns the old length; a near-zero vector becomes (1,0,0). */
KV_API kvtNum kvu_normalize3(kvtNum vec[3]);
KV_API void kvu_cross(kvtNum res[3], const kvtNum a[3], const kvtNum b[3]);
KV_API void kvu_mulMatVec3(kvtNum res[3], const kvtNum mat[9], const kvtNum vec[3]);
KV_API void kvu_mulMatTVec3(kvtNum res[3], const kvtNum mat[9], const kvtNum vec[3]);
/* res[r1 x c2] = a[r1 x c1] * b[c1 x c2]; res must not alias a or b. */
KV_API void kvu_mulMatMat(kvtNum* res, const kvtNum* a, const kvtNum* b, int r1, int c1, int c2);
KV_API void kvu_transpose(kvtNum* res, const kvtNum* mat, int nr, int nc);

KV_API void kvu_unitQuat(kvtNum res[4]);
/* Normalises in place and returns the old length; a near-zero quaternion becomes the unit one. */
KV_API kvtNum kvu_normalize4(kvtNum quat[4]);
KV_API void kvu_negQuat(kvtNum res[4], const kvtNum quat[4]);
KV_API void kvu_mulQuat(kvtNum res[4], const kvtNum a[4], const kvtNum b[4]);
KV_API void kvu_rotVecQuat(kvtNum res[3], const kvtNum vec[3], const kvtNum quat[4]);
KV_API void kvu_quat2Mat(kvtNum res[9], const kvtNum quat[4]);
KV_API void kvu_mat2Quat(kvtNum quat[4], const kvtNum mat[9]);
KV_API void kvu_axisAngle2Quat(kvtNum res[4], const kvtNum axis[3], kvtNum angle);
/* The rotation that takes +z to `vec`. */
KV_API void kvu_quatZ2Vec(kvtNum quat[4], const kvtNum vec[3]);
/* The angular velocity that turns by `quat` in time dt. */
KV_API void kvu_quat2Vel(kvtNum res[3], const kvtNum quat[4], kvtNum dt);

KV_API kvtNum kvu_clip(kvtNum x, kvtNum lo, kvtNum hi);
KV_API kvtNum kvu_min(kvtNum a, kvtNum b);
KV_API kvtNum kvu_max(kvtNum a, kvtNum b);
/* Element i of the Halton sequence in `base`. */
KV_API kvtNum kvu_Halton(int index, int base);

KV_API void kvu_copy4(kvtNum res[4], const kvtNum data[4]);
KV_API void kvu_mulMatMat3(kvtNum res[9], const kvtNum a[9], const kvtNum b[9]);
/* Turns quat by the local angular velocity `vel` over time `scale`. */
KV_API void kvu_quatIntegrate(kvtNum quat[4], const kvtNum vel[3], kvtNum scale);

/* ---- src/engine_math.cpp ---- */
/* A standard normal sample from a per-thread deterministic generator; `num2` may be null and
   receives a second sample. */
KV_API kvtNum kvu_standardNormal(kvtNum* num2);
/* "123", "4.5K", "1.2M", ... ; a per-thread buffer. */
KV_API const char* kvu_writeNumBytes(size_t nbytes);

/* Engine allocation: uses kvu_user_malloc when set at allocation time. kvu_free releases a block
   with the free function that matches its allocation, even if the slots changed meanwhile. */
KV_API void* kvu_malloc(size_t size);
KV_API void kvu_free(void* ptr);

KV_EXTERN_C_END

#endif
