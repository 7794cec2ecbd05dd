/* Visualisation calls (src/vis*.cpp).

   Camera conventions: a free or tracking camera looks from lookat - distance * forward along
   forward = (cos el cos az, cos el sin az, sin el), azimuth and elevation in degrees, with up in
   the vertical plane through forward and right = forward x up. A fixed camera uses the pose of
   model camera fixedcamid (kv_kinematics' cam_xpos/cam_xmat; it looks along -z of its frame
   with y up); kvv_cameraFrame cannot check the id against the model, its caller does. */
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
/* Moves a free or tracking camera by a mouse action (kvtMouse): ROTATE_H/V turn by 180 degrees
   per unit, MOVE_H/V shift the look-at by distance per unit, ZOOM scales the distance by
   exp(5 reldy), MOVE_H_REL/MOVE_V_REL fly by extent per unit, PAN/TILT turn about the head.
   Fixed cameras do not move. */
KV_API void kvv_moveCamera(const kvModel* m, int action, kvtNum reldx, kvtNum reldy,
                           kvvCamera* cam);
KV_API void kvv_cameraFrame(kvtNum headpos[3], kvtNum forward[3], kvtNum up[3], kvtNum right[3],
                            const kvData* d, const kvvCamera* cam);
/* zver: extents below and above the axis at the near plane (for orthographic cameras half the
   view height); zhor: (0, 0), the caller applies its aspect ratio; zclip: near and far. */
KV_API void kvv_cameraFrustum(float zver[2], float zhor[2], float zclip[2], const kvModel* m,
                              const kvvCamera* cam);
/* res = vec with x along the camera's horizontal right, y along its horizontal forward, z up. */
KV_API void kvv_alignToCamera(kvtNum res[3], const kvtNum vec[3], const kvtNum forward[3]);
KV_API int kvv_flexBodyId(const kvModel* m, const kvData* d, int flex, int vertid, kvtNum point[3]);
KV_API void kvv_makeScene(const kvModel* m, kvvScene* scn, int maxgeom);
KV_API void kvv_freeScene(kvvScene* scn);
/* Fills scn->geoms with the model's geoms (category static when welded to the world, else
   dynamic), sites (decor) and one geom per flex, filtered by catmask (kvtCatBit), the option's
   groups and its static flag; when the scene is full the rest are dropped and the data's
   kvWARN_VGEOMFULL warning counts it. */
KV_API void kvv_updateScene(const kvModel* m, kvData* d, const kvvOption* opt,
                            const kvvPerturb* pert, kvvCamera* cam, int catmask, kvvScene* scn);
/* Tendon drawing. kvv_isCatenary: 1 when tendon `tendon` joins two sites and is longer than the
   straight line between them (it hangs); *length receives its length. kvv_catenary: at most
   ncurve (2 to 64) points of the curve of that length from x0 to x1 sagging along gravity;
   returns their number. kvv_geodesic: points of the arc from wrap[3..5] to wrap[6..8] (wrap starts
   at the wrap point before the pair) on the sphere or cylinder of that radius at pos/mat, a
   straight segment on other shapes; returns their number. */
KV_API int kvv_isCatenary(const kvModel* m, const kvData* d, int tendon, kvtNum* length);
KV_API int kvv_catenary(const kvtNum x0[3], const kvtNum x1[3], const kvtNum gravity[3],
                        kvtNum length, kvtNum* curve, int ncurve);
KV_API int kvv_geodesic(kvtNum* curve, int ncurve, const kvtNum pos[3], const kvtNum mat[9],
                        kvtNum radius, int type, const kvtNum* wrap);
/* h, s, v in [0, 1]. */
KV_API void kvv_hsv2rgb(float rgb[3], float h, float s, float v);

KV_EXTERN_C_END

#endif
