// The abstract scene: visual options and the visual geoms of the model's geoms, sites and
// flexes, filled by kvv_updateScene.
#include <kinevo/kinevo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/kinevo/src/internal.h"
#include "platform/kinevo/src/vis_camera.h"

namespace {

// Returns a zeroed array. Null means either a count of zero or a failed allocation, so callers
// must check the count before treating null as an error.
template <class T>
T* Allocate(size_t count) {
  if (count == 0) return nullptr;
  void* p = kvu_malloc(sizeof(T) * count);
  if (!p) {
    kvu_error("kvv_makeScene: could not allocate %zu bytes", sizeof(T) * count);
    return nullptr;
  }
  std::memset(p, 0, sizeof(T) * count);
  return static_cast<T*>(p);
}

// Faces a flex draws: a triangle per element in 2D, four per tetrahedron in 3D.
int FlexFaces(const kvModel* m, int f) {
  // This count sets each flex's share of the face arrays, so it must agree with the number of
  // faces AddFlexes writes. Other dimensions draw no faces.
  int dim = m->flex_dim[f];
  return dim == 2 ? m->flex_elemnum[f] : dim == 3 ? 4 * m->flex_elemnum[f] : 0;
}

// A group outside the table is hidden rather than read out of bounds.
bool GroupOn(const kvtByte* groups, int group) {
  return group >= 0 && group < kvNGROUP && groups[group];
}

// Falls back to the numeric id when the object has no name; snprintf cuts a long name to fit the
// label.
void SetLabel(kvvGeom* g, const kvModel* m, int objtype, int id) {
  const char* name = kv_id2name(m, objtype, id);
  if (name && name[0])
    std::snprintf(g->label, sizeof g->label, "%s", name);
  else
    std::snprintf(g->label, sizeof g->label, "%d", id);
}

// The next free visual geom, or null when the scene is full (counted as a warning).
kvvGeom* NextGeom(kvvScene* scn, kvData* d) {
  if (scn->ngeom >= scn->maxgeom) {
    d->warning[kvWARN_VGEOMFULL].lastinfo = scn->maxgeom;
    d->warning[kvWARN_VGEOMFULL].number++;
    return nullptr;
  }
  kvvGeom* g = scn->geoms + scn->ngeom;
  // Slots are reused on every update, so old contents are cleared first. The ids then become -1
  // because 0 is a valid index and could not mean "none".
  std::memset(g, 0, sizeof(*g));
  g->segid = scn->ngeom;
  g->dataid = -1;
  g->matid = -1;
  g->objid = -1;
  scn->ngeom++;
  return g;
}

// Narrows the pose to float for drawing, but takes the distance to the camera from the original
// doubles, before that precision is lost.
void SetPose(kvvGeom* g, const kvtNum* pos, const kvtNum* mat, const kvtNum* size,
             const double head[3]) {
  for (int i = 0; i < 3; i++) {
    g->pos[i] = float(pos[i]);
    g->size[i] = float(size[i]);
  }
  for (int i = 0; i < 9; i++) g->mat[i] = float(mat[i]);
  double rel[3];
  kvu_sub3(rel, pos, head);
  g->camdist = float(kvu_norm3(rel));
}

// Relies on NextGeom having zeroed g: without a valid material, emission and reflectance stay 0
// while specular and shininess get 0.5. A material replaces these four values, but the colour
// still comes from rgba.
void SetLook(kvvGeom* g, const kvModel* m, int matid, const float* rgba) {
  g->matid = (matid >= 0 && matid < m->nmat) ? matid : -1;
  for (int i = 0; i < 4; i++) g->rgba[i] = rgba[i];
  g->specular = 0.5f;
  g->shininess = 0.5f;
  if (g->matid >= 0) {
    g->emission = m->mat_emission[matid];
    g->specular = m->mat_specular[matid];
    g->shininess = m->mat_shininess[matid];
    g->reflectance = m->mat_reflectance[matid];
  }
  g->transparent = g->rgba[3] < 1;
}

void AddGeoms(const kvModel* m, kvData* d, const kvvOption* opt, int catmask, const double head[3],
              kvvScene* scn) {
  for (int i = 0; i < m->ngeom; i++) {
    int body = m->geom_bodyid[i];
    // A body whose weld id is 0 is fixed to the world, so its geoms count as static.
    bool is_static = body >= 0 && body < m->nbody && m->body_weldid[body] == 0;
    int category = is_static ? kvCAT_STATIC : kvCAT_DYNAMIC;
    if (!(catmask & category) || !GroupOn(opt->geomgroup, m->geom_group[i])) continue;
    // Static geoms must pass both the category mask and their own visibility flag.
    if (is_static && !opt->flags[kvVIS_STATIC]) continue;
    kvvGeom* g = NextGeom(scn, d);
    // Once the scene is full no later geom can fit, so stopping here records one warning for this
    // pass instead of one per remaining geom.
    if (!g) return;
    g->type = m->geom_type[i];
    g->dataid = m->geom_dataid[i];
    g->objtype = kvOBJ_GEOM;
    g->objid = i;
    g->category = category;
    g->modelrbound = float(m->geom_rbound[i]);
    SetPose(g, d->geom_xpos + 3 * i, d->geom_xmat + 9 * i, m->geom_size + 3 * i, head);
    SetLook(g, m, m->geom_matid[i], m->geom_rgba + 4 * i);
    // dataid is used as a mesh index only for mesh geoms and only in range. A negative texture
    // address means the mesh has no coordinates, so texturing stays off.
    if (g->type == kvGEOM_MESH && g->dataid >= 0 && g->dataid < m->nmesh)
      g->texcoord = m->mesh_texcoordadr[g->dataid] >= 0 && opt->flags[kvVIS_TEXTURE];
    if (opt->label == kvLABEL_GEOM) SetLabel(g, m, kvOBJ_GEOM, i);
  }
}

void AddSites(const kvModel* m, kvData* d, const kvvOption* opt, int catmask, const double head[3],
              kvvScene* scn) {
  // Sites belong to the decoration category, so a mask without it skips them all.
  if (!(catmask & kvCAT_DECOR)) return;
  for (int i = 0; i < m->nsite; i++) {
    if (!GroupOn(opt->sitegroup, m->site_group[i])) continue;
    kvvGeom* g = NextGeom(scn, d);
    if (!g) return;
    g->type = m->site_type[i];
    g->objtype = kvOBJ_SITE;
    g->objid = i;
    g->category = kvCAT_DECOR;
    SetPose(g, d->site_xpos + 3 * i, d->site_xmat + 9 * i, m->site_size + 3 * i, head);
    SetLook(g, m, m->site_matid[i], m->site_rgba + 4 * i);
    if (opt->label == kvLABEL_SITE) SetLabel(g, m, kvOBJ_SITE, i);
  }
}

// The flex arrays of the scene, and one flex geom per visible flex.
void AddFlexes(const kvModel* m, kvData* d, const kvvOption* opt, int catmask, kvvScene* scn) {
  scn->flexvertopt = opt->flags[kvVIS_FLEXVERT];
  scn->flexedgeopt = opt->flags[kvVIS_FLEXEDGE];
  scn->flexfaceopt = opt->flags[kvVIS_FLEXFACE];
  scn->flexskinopt = opt->flags[kvVIS_FLEXSKIN];
  if (scn->nflex != m->nflex) return;  // the scene was made for another model
  for (int f = 0; f < m->nflex; f++) {
    int vadr = m->flex_vertadr[f], vnum = m->flex_vertnum[f];
    // Positions are copied before the group test further down, so a hidden flex is refreshed too.
    for (int v = 0; v < 3 * vnum; v++)
      scn->flexvert[3 * vadr + v] = float(d->flexvert_xpos[3 * vadr + v]);
    // Faces from the elements' vertex ids (local to the flex), with one normal per face.
    int dim = m->flex_dim[f], used = 0;
    for (int e = 0; e < m->flex_elemnum[f] && (dim == 2 || dim == 3); e++) {
      // Each element stores dim + 1 vertex ids, so in 3D element 2 starts 8 entries into the
      // flex's data.
      const int* elem = m->flex_elem + m->flex_elemdataadr[f] + e * (dim + 1);
      // The four triangles are wound consistently: their normals all point into the tetrahedron or
      // all out of it, depending on its vertex order. A 2D element uses just the first row, its
      // vertices as they come.
      static const int kTetFaces[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
      int nface = dim == 2 ? 1 : 4;
      for (int k = 0; k < nface; k++) {
        const int* tri = dim == 2 ? kTetFaces[0] : kTetFaces[k];
        // A face takes 9 floats, three corners of three coordinates. With a start address of 10
        // and 2 faces already used, it begins at float 108.
        float* face = scn->flexface + 9 * (scn->flexfaceadr[f] + used);
        float* normal = scn->flexnormal + 9 * (scn->flexfaceadr[f] + used);
        for (int c = 0; c < 3; c++)
          for (int i = 0; i < 3; i++)
            face[3 * c + i] = scn->flexvert[3 * (vadr + elem[tri[c]]) + i];
        double e1[3], e2[3], n[3];
        for (int i = 0; i < 3; i++) {
          e1[i] = face[3 + i] - face[i];
          e2[i] = face[6 + i] - face[i];
        }
        kvu_cross(n, e1, e2);
        // A face with no area gets the normal (1, 0, 0) from kvu_normalize3 instead of a division
        // by zero.
        kvu_normalize3(n);
        // All three corners share the face's normal, which gives flat shading.
        for (int c = 0; c < 3; c++)
          for (int i = 0; i < 3; i++) normal[3 * c + i] = float(n[i]);
        used++;
      }
    }
    scn->flexfaceused[f] = used;
    if (!(catmask & kvCAT_DYNAMIC) || !GroupOn(opt->flexgroup, m->flex_group[f])) continue;
    kvvGeom* g = NextGeom(scn, d);
    if (!g) return;
    g->type = kvGEOM_FLEX;
    g->objtype = kvOBJ_FLEX;
    g->objid = f;
    g->category = kvCAT_DYNAMIC;
    // The vertices are already in world coordinates, so the geom keeps an identity rotation and
    // the zero position set by NextGeom.
    g->mat[0] = g->mat[4] = g->mat[8] = 1;
    SetLook(g, m, m->flex_matid[f], m->flex_rgba + 4 * f);
    if (opt->label == kvLABEL_FLEX) SetLabel(g, m, kvOBJ_FLEX, f);
  }
}

}  // namespace

extern "C" {

void kvv_defaultOption(kvvOption* opt) {
  if (!opt) return;
  std::memset(opt, 0, sizeof(*opt));
  opt->label = kvLABEL_NONE;
  opt->frame = kvFRAME_NONE;
  for (int i = 0; i < kvNGROUP; i++) {
    kvtByte on = i < 3;  // groups 0-2 are shown, 3-5 hidden
    opt->geomgroup[i] = opt->sitegroup[i] = opt->jointgroup[i] = opt->tendongroup[i] = on;
    opt->actuatorgroup[i] = opt->flexgroup[i] = opt->skingroup[i] = on;
  }
  // The second string of each kvVISSTRING entry holds the default, where a leading '1' means on.
  for (int i = 0; i < kvNVISFLAG; i++) opt->flags[i] = kvVISSTRING[i][1][0] == '1';
  opt->bvh_depth = 1;
  opt->flex_layer = 0;
}

void kvv_makeScene(const kvModel* m, kvvScene* scn, int maxgeom) {
  if (!scn) return;
  // Earlier contents are overwritten, not freed, so a scene that already owns buffers must go
  // through kvv_freeScene first. The zeroing also lets every failure path below free a half-built
  // scene.
  std::memset(scn, 0, sizeof(*scn));
  if (maxgeom < 0) {
    kvu_error("kvv_makeScene: maxgeom must not be negative, got %d", maxgeom);
    return;
  }
  scn->maxgeom = maxgeom;
  scn->geoms = Allocate<kvvGeom>(maxgeom);
  scn->geomorder = Allocate<int>(maxgeom);
  // With maxgeom 0 both arrays are null by design, so null is a failure only for a positive count.
  if (maxgeom > 0 && (!scn->geoms || !scn->geomorder)) {
    kvv_freeScene(scn);
    return;
  }
  scn->scale = 1;
  scn->rotate[0] = 1;
  for (int i = 0; i < kvNRNDFLAG; i++) scn->flags[i] = kvRNDSTRING[i][1][0] == '1';
  if (!m || m->nflex <= 0) return;

  int nflex = m->nflex, nface = 0;
  // Two tetrahedra make 8 faces, which need 72 floats each for corners and normals, and 48 for
  // texture coordinates at two per corner.
  for (int f = 0; f < nflex; f++) nface += FlexFaces(m, f);
  scn->nflex = nflex;
  scn->flexedgeadr = Allocate<int>(nflex);
  scn->flexedgenum = Allocate<int>(nflex);
  scn->flexvertadr = Allocate<int>(nflex);
  scn->flexvertnum = Allocate<int>(nflex);
  scn->flexfaceadr = Allocate<int>(nflex);
  scn->flexfacenum = Allocate<int>(nflex);
  scn->flexfaceused = Allocate<int>(nflex);
  // The size_t conversion makes the multiplication happen in the wider type, so a large count does
  // not overflow int.
  scn->flexedge = Allocate<int>(2 * size_t(m->nflexedge));
  scn->flexvert = Allocate<float>(3 * size_t(m->nflexvert));
  scn->flexface = Allocate<float>(9 * size_t(nface));
  scn->flexnormal = Allocate<float>(9 * size_t(nface));
  scn->flextexcoord = Allocate<float>(6 * size_t(nface));
  // One check covers all the allocations. Arrays that may legitimately be empty are tested only
  // when their count is positive.
  if (!scn->flexedgeadr || !scn->flexedgenum || !scn->flexvertadr || !scn->flexvertnum ||
      !scn->flexfaceadr || !scn->flexfacenum || !scn->flexfaceused ||
      (m->nflexedge > 0 && !scn->flexedge) || (m->nflexvert > 0 && !scn->flexvert) ||
      (nface > 0 && (!scn->flexface || !scn->flexnormal || !scn->flextexcoord))) {
    kvv_freeScene(scn);
    return;
  }
  // Face blocks lie back to back, each flex starting where the previous one ends: with 8 and 5
  // faces the addresses are 0 and 8.
  for (int f = 0, faceadr = 0; f < nflex; f++) {
    scn->flexedgeadr[f] = m->flex_edgeadr[f];
    scn->flexedgenum[f] = m->flex_edgenum[f];
    scn->flexvertadr[f] = m->flex_vertadr[f];
    scn->flexvertnum[f] = m->flex_vertnum[f];
    scn->flexfaceadr[f] = faceadr;
    scn->flexfacenum[f] = FlexFaces(m, f);
    faceadr += scn->flexfacenum[f];
  }
  // Without flex edges there is no block (a null pointer), and memcpy must not be given one.
  if (m->nflexedge > 0)
    std::memcpy(scn->flexedge, m->flex_edge, sizeof(int) * 2 * size_t(m->nflexedge));
}

void kvv_freeScene(kvvScene* scn) {
  if (!scn) return;
  void* blocks[] = {scn->geoms,        scn->geomorder,   scn->flexedgeadr, scn->flexedgenum,
                    scn->flexvertadr,  scn->flexvertnum, scn->flexfaceadr, scn->flexfacenum,
                    scn->flexfaceused, scn->flexedge,    scn->flexvert,    scn->flexface,
                    scn->flexnormal,   scn->flextexcoord};
  for (void* p : blocks) kvu_free(p);
  // Leaves no stale pointers, and with maxgeom at 0 NextGeom reports the scene as full instead of
  // writing to it.
  std::memset(scn, 0, sizeof(*scn));
}

void kvv_updateScene(const kvModel* m, kvData* d, const kvvOption* opt, const kvvPerturb* pert,
                     kvvCamera* cam, int catmask, kvvScene* scn) {
  (void)pert;
  if (!m || !d || !opt || !cam || !scn) {
    kvu_error("kvv_updateScene: null argument");
    return;
  }
  // Reset before the data check, so data that does not fit the model leaves an empty scene rather
  // than the last frame's geoms.
  scn->ngeom = 0;
  if (!kinevo::internal::DataFits(m, d, "kvv_updateScene")) return;
  // The data does not know the model's camera count: a bad fixed id falls back to the free view.
  kvvCamera view = *cam;
  if (view.type == kvCAMERA_FIXED && (view.fixedcamid < 0 || view.fixedcamid >= m->ncam))
    view.type = kvCAMERA_FREE;
  double head[3];
  kvv_cameraFrame(head, nullptr, nullptr, nullptr, d, &view);
  // The order decides what is dropped when space runs out: model geoms are placed first, then
  // sites, then flexes.
  AddGeoms(m, d, opt, catmask, head, scn);
  AddSites(m, d, opt, catmask, head, scn);
  AddFlexes(m, d, opt, catmask, scn);
  // The order starts as the identity, listing geoms as they were added.
  for (int i = 0; i < scn->ngeom; i++) scn->geomorder[i] = i;
}

}  // extern "C"
