/* Visualisation calls (src/vis*.cpp). */
#ifndef KINEVO_KV_VIS_H_
#define KINEVO_KV_VIS_H_

#include <kinevo/kv_data.h>
#include <kinevo/kv_math.h>
#include <kinevo/kv_model.h>
#include <kinevo/kv_visual.h>

KV_EXTERN_C_BEGIN

KV_API void kvv_defaultOption(kvvOption* opt);
KV_API void kvv_defaultCamera(kvvCamera* cam);
KV_API void kvv_defaultFreeCamera(const kvModel* m, kvvCamera* cam);
KV_API void kvv_defaultPerturb(kvvPerturb* pert);
KV_API void kvv_moveCamera(const kvModel* m, int action, kvtNum reldx, kvtNum reldy,
                           kvvCamera* cam);
KV_API void kvv_cameraFrame(kvtNum headpos[3], kvtNum forward[3], kvtNum up[3], kvtNum right[3],
                            const kvData* d, const kvvCamera* cam);
KV_API void kvv_cameraFrustum(float zver[2], float zhor[2], float zclip[2], const kvModel* m,
                              const kvvCamera* cam);
KV_API void kvv_alignToCamera(kvtNum res[3], const kvtNum vec[3], const kvtNum forward[3]);
KV_API int kvv_flexBodyId(const kvModel* m, const kvData* d, int flex, int vertid,
                          kvtNum point[3]);
KV_API void kvv_makeScene(const kvModel* m, kvvScene* scn, int maxgeom);
KV_API void kvv_freeScene(kvvScene* scn);
KV_API void kvv_updateScene(const kvModel* m, kvData* d, const kvvOption* opt,
                            const kvvPerturb* pert, kvvCamera* cam, int catmask, kvvScene* scn);
KV_API void kvv_hsv2rgb(float rgb[3], float h, float s, float v);

KV_EXTERN_C_END

#endif
