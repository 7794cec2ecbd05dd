/* Geometric queries: Jacobians and ray casts (src/jac*.cpp, src/ray*.cpp). */
#ifndef KINEVO_KV_QUERY_H_
#define KINEVO_KV_QUERY_H_

#include <kinevo/kv_data.h>
#include <kinevo/kv_model.h>

KV_EXTERN_C_BEGIN

/* Jacobians of the world point `point` on `body`: 3 x nv each, either may be null. */
KV_API void kv_jac(const kvModel* m, const kvData* d, kvtNum* jacp, kvtNum* jacr,
                   const kvtNum point[3], int body);
/* Distance along `vec` from `pnt` to the first geom hit, or -1. Geoms are skipped when their
   group is off in `geomgroup` (null: all on), when static and flg_static is 0, or when on
   `bodyexclude`. `normal` may be null. */
KV_API kvtNum kv_ray(const kvModel* m, const kvData* d, const kvtNum pnt[3], const kvtNum vec[3],
                     const kvtByte* geomgroup, kvtByte flg_static, int bodyexclude, int* geomid,
                     kvtNum normal[3]);
KV_API kvtNum kv_rayFlex(const kvModel* m, const kvData* d, int flex_layer, kvtByte flg_vert,
                         kvtByte flg_edge, kvtByte flg_face, kvtByte flg_skin, int flexid,
                         const kvtNum pnt[3], const kvtNum vec[3], int vertid[1], kvtNum normal[3]);
KV_API kvtNum kvu_raySkin(int nface, int nvert, const int* face, const float* vert,
                          const kvtNum pnt[3], const kvtNum vec[3], int vertid[1]);

KV_EXTERN_C_END

#endif
