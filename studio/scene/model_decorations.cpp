/*
 * Turns a simulation step into short-lived renderables. Update clears the previous set, lets the
 * engine fill the visual scene, appends the caller's geoms, works out the camera matrices, and
 * then walks the geoms once, projecting labels and passing shapes to AddGeom or AddFlex. Both of
 * these get their renderables from NewRenderable, which keeps ownership here while the scene
 * borrows raw pointers, so Clear has to take them out of the scene before it frees them.
 */
#include "studio/scene/model_decorations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <filament/Engine.h>

#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_process.h"
#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_view.h"

namespace kinevo {

namespace {

constexpr uint8_t kDecorLayer = 4;
constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Vec3f {
  float x, y, z;
};
Vec3f Sub(Vec3f a, Vec3f b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(Vec3f a, Vec3f b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3f Cross(Vec3f a, Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector comes back unchanged, which avoids dividing by zero.
Vec3f Normalize(Vec3f a) {
  const float n = std::sqrt(Dot(a, a));
  return n > 0 ? Vec3f{a.x / n, a.y / n, a.z / n} : a;
}

// Column-major 4x4 products and entries.
double& At(std::array<double, 16>& m, int row, int col) {
  return m[4 * col + row];
}
// Returns a times b, so b is applied to a point first.
std::array<double, 16> Multiply(const std::array<double, 16>& a, const std::array<double, 16>& b) {
  std::array<double, 16> r{};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + row] * b[4 * col + k];
      r[4 * col + row] = s;
    }
  }
  return r;
}

}  // namespace

// Builds a right-handed view looking down -z, and a projection whose depth runs from -1 at the
// near plane. The vertical and horizontal pairs are extents on either side of the axis, so unequal
// values give an off-centre frustum.
DecorationCamera ComputeDecorationCamera(const double head[3], const double forward[3],
                                         const double up[3], const float vertical[2],
                                         const float horizontal[2], const float clip[2],
                                         bool orthographic, const kvrRect_& viewport) {
  DecorationCamera c;
  const float va = vertical[0], vb = vertical[1];
  const float ha = horizontal[0], hb = horizontal[1];
  // Centre and half width: left works out as -ha and right as hb. For ha = 0.1 and hb = 0.3 the
  // centre is 0.1 and the half width 0.2, giving -0.1 to 0.3.
  const float hc = (hb - ha) * 0.5f;
  float hw = (ha + hb) * 0.5f;
  if (hw == 0) {
    const float aspect =
        viewport.height != 0 ? float(viewport.width) / float(viewport.height) : 1.0f;
    // Without horizontal extents the width follows from the height and the viewport: at 800 x 400
    // with va = vb = 0.1, the half width is 2 * 0.5 * 0.2 = 0.2.
    hw = aspect * 0.5f * (va + vb);
  }
  c.frustum = {hc - hw, hc + hw, -vb, va, clip[0], clip[1]};
  const double l = c.frustum[0], r = c.frustum[1], b = c.frustum[2], t = c.frustum[3];
  const double n = c.frustum[4], f = c.frustum[5];

  const Vec3f e{float(head[0]), float(head[1]), float(head[2])};
  const Vec3f target{e.x + float(forward[0]), e.y + float(forward[1]), e.z + float(forward[2])};
  Vec3f u{float(up[0]), float(up[1]), float(up[2])};
  const Vec3f z = Normalize(Sub(target, e));
  u = Normalize(u);
  // An up vector almost parallel to the view direction would make the cross product below vanish.
  // Rotating its components gives another direction: (0, 0, 1) becomes (1, 0, 0).
  if (std::fabs(Dot(z, u)) > 0.999f) u = {u.z, u.x, u.y};
  const Vec3f x = Normalize(Cross(z, u));
  const Vec3f y = Cross(x, z);
  // Inverse of the rigid camera-to-world matrix with columns x, y, -z and e.
  const Vec3f rows[3] = {x, y, {-z.x, -z.y, -z.z}};
  for (int i = 0; i < 3; ++i) {
    At(c.view, i, 0) = rows[i].x;
    At(c.view, i, 1) = rows[i].y;
    At(c.view, i, 2) = rows[i].z;
    // The rotation is transposed, so the translation is the eye projected on each axis and
    // negated, which maps the eye to the origin.
    At(c.view, i, 3) = -double(Dot(rows[i], e));
  }
  At(c.view, 3, 3) = 1;

  auto& p = c.projection;
  if (orthographic) {
    At(p, 0, 0) = 2 / (r - l);
    At(p, 0, 3) = -(r + l) / (r - l);
    At(p, 1, 1) = 2 / (t - b);
    At(p, 1, 3) = -(t + b) / (t - b);
    At(p, 2, 2) = -2 / (f - n);
    At(p, 2, 3) = -(f + n) / (f - n);
    At(p, 3, 3) = 1;
  } else {
    // This form has no far plane: depth is 1 - 2n/d at distance d ahead, which is -1 at d = n and
    // approaches 1 with distance. The far value stays in the frustum array but does not enter the
    // matrix.
    At(p, 0, 0) = 2 * n / (r - l);
    At(p, 0, 2) = (r + l) / (r - l);
    At(p, 1, 1) = 2 * n / (t - b);
    At(p, 1, 2) = (t + b) / (t - b);
    At(p, 2, 2) = -1;
    At(p, 2, 3) = -2 * n;
    At(p, 3, 2) = -1;
  }
  c.view_projection = Multiply(c.projection, c.view);
  return c;
}

ModelDecorations::ModelDecorations(RenderContext* context, SceneView* scene, const kvModel* model,
                                   int capacity)
    : context_(context), scene_(scene), model_(model) {
  std::memset(&visual_scene_, 0, sizeof(visual_scene_));
  // A negative capacity counts as zero.
  kvv_makeScene(model_, &visual_scene_, std::max(capacity, 0));
}

ModelDecorations::~ModelDecorations() {
  // The renderables must leave the borrowed scene while it can still be reached through scene_.
  Clear();
  kvv_freeScene(&visual_scene_);
}

void ModelDecorations::Clear() {
  const bool freed = !renderables_.empty() || !meshes_.empty();
  for (RenderablePtr& renderable : renderables_) scene_->RemoveFromScene(renderable.get());
  // Renderables go before the meshes, because flex face renderables point at meshes owned by
  // meshes_.
  renderables_.clear();
  meshes_.clear();
  // Updates without a frame in between (a caller that never draws) would pile up the engine's
  // commands, and its handles with them, until the engine breaks: then they are run here (not
  // for a parent's engine in a child made by fork(), which has nobody to run them).
  if (freed && context_->frame_count() == frame_at_clear_ && !EngineInherited(context_->engine())) {
    DriverWork work;  // the driver thread runs what was handed over
    context_->engine()->flushAndWait();
  }
  // Recorded even when nothing was freed. If the next Clear frees something and finds the same
  // count, no frame has passed in between and the flush above runs.
  frame_at_clear_ = context_->frame_count();
}

// The result is owned by renderables_ and is not yet in the scene: the caller still sets its mesh,
// pose and size and then adds it.
Renderable* ModelDecorations::NewRenderable(const float color[4]) {
  renderables_.emplace_back(new Renderable({true, true, 0}, context_->cache()));
  Renderable* renderable = renderables_.back().get();
  kvrfMaterial_ material = kvrf_defaultMaterial();
  std::copy(color, color + 4, material.color);
  material.decor = true;
  renderable->SetMaterial(material);
  renderable->SetLayerMask(kDecorLayer);
  return renderable;
}

// The label callback runs synchronously inside the geom loop. An early return leaves the
// decorations empty and camera() at its previous value.
void ModelDecorations::Update(kvData* data, const kvvOption* options, const kvvPerturb* perturb,
                              const kvvCamera& camera, const kvrRect_& viewport,
                              LabelCallback label, const kvvGeom* extra_geoms,
                              int64_t extra_count) {
  Clear();
  kvvScene& scn = visual_scene_;
  if (!scn.geoms || !data) return;  // no visual scene could be made, or there is no step
  // The engine call takes a mutable camera, so it gets its own copy; the matrices below start
  // again from the caller's values.
  kvvCamera engine_camera = camera;
  // The engine needs options: without the caller's, its defaults decide what it draws.
  kvvOption default_options;
  if (!options) {
    kvv_defaultOption(&default_options);
    options = &default_options;
  }
  kvv_updateScene(model_, data, options, perturb, &engine_camera, kvCAT_ALL, &scn);

  // Extra geoms fill what the engine left free and the rest are dropped: with maxgeom 1000 and
  // ngeom 990, 25 extras yield 10.
  const int64_t room = std::max<int64_t>(scn.maxgeom - scn.ngeom, 0);
  const int64_t n = extra_geoms ? std::clamp<int64_t>(extra_count, 0, room) : 0;
  for (int64_t i = 0; i < n; ++i) {
    kvvGeom& copy = scn.geoms[scn.ngeom++];
    std::memcpy(&copy, &extra_geoms[i], sizeof(kvvGeom));
    // The loop below draws non-flex geoms of the decor category alone, so a caller's geom would be
    // skipped if it kept another category.
    copy.category = kvCAT_DECOR;
    copy.label[sizeof(copy.label) - 1] = '\0';  // outside text: never read past the geom
  }

  kvvCamera cam = camera;
  bool orthographic = false;
  if (cam.type == kvCAMERA_TRACKING) {
    // The id indexes subtree_com below, so it is checked first; the return covers an error handler
    // that comes back.
    if (cam.trackbodyid < 0 || cam.trackbodyid >= model_->nbody) {
      kvu_error("track body id is outside valid range");
      return;
    }
    // A tracking camera looks at the centre of mass of the body's subtree in this step, replacing
    // the caller's lookat.
    std::copy_n(data->subtree_com + 3 * cam.trackbodyid, 3, cam.lookat);
    orthographic = cam.orthographic != 0;
  } else if (cam.type == kvCAMERA_FIXED) {
    if (cam.fixedcamid < 0 || cam.fixedcamid >= model_->ncam) {
      kvu_error("fixed camera id is outside valid range");
      return;
    }
    // A fixed camera takes its projection type from the model, not from the caller's camera.
    orthographic = model_->cam_orthographic[cam.fixedcamid] == 1;
  } else {
    orthographic = cam.orthographic != 0;
  }
  double head[3], forward[3], up[3];
  kvv_cameraFrame(head, forward, up, nullptr, data, &cam);
  float vertical[2] = {0, 0}, horizontal[2] = {0, 0}, clip[2] = {0, 0};
  kvv_cameraFrustum(vertical, horizontal, clip, model_, &cam);
  camera_ = ComputeDecorationCamera(head, forward, up, vertical, horizontal, clip, orthographic,
                                    viewport);

  const std::array<double, 16>& m = camera_.view_projection;
  for (int g = 0; g < scn.ngeom; ++g) {
    kvvGeom& geom = scn.geoms[g];
    geom.label[sizeof(geom.label) - 1] = '\0';
    if (label && geom.label[0] != '\0') {
      const double p[4] = {geom.pos[0], geom.pos[1], geom.pos[2], 1};
      double clip_pos[4];
      for (int row = 0; row < 4; ++row) {
        clip_pos[row] = 0;
        for (int k = 0; k < 4; ++k) clip_pos[row] += m[4 * k + row] * p[k];
      }
      // In perspective, w is the distance ahead of the camera, so a point in the camera's own
      // plane gives zero and its label is dropped. Points behind have negative w and still reach
      // the callback, with a z above 1 for a positive near distance. In orthographic views w is 1.
      const float w = float(clip_pos[3]);
      if (w != 0) {
        label(geom.label, float(clip_pos[0]) / w, float(clip_pos[1]) / w, float(clip_pos[2]) / w);
      }
    }
    // This test comes after the label step, so geoms that carry nothing but text still have it
    // delivered.
    if (geom.type == kvGEOM_LABEL || geom.type == kvGEOM_NONE) continue;
    // Flexes are drawn whatever their category, while other geoms outside the decor category are
    // left out.
    if (geom.type == kvGEOM_FLEX) {
      AddFlex(geom);
    } else if (geom.category == kvCAT_DECOR) {
      AddGeom(geom);
    }
  }
}

void ModelDecorations::AddGeom(const kvvGeom& geom) {
  Renderable* renderable = NewRenderable(geom.rgba);
  renderable->SetGeomMesh(geom.type, model_->vis.quality.numstacks, model_->vis.quality.numslices,
                          model_->vis.quality.numquads);
  renderable->SetPose(geom.pos, geom.mat);
  // A plane's third size is replaced by 1, whatever the geom holds there.
  const float size[3] = {geom.size[0], geom.size[1], geom.type == kvGEOM_PLANE ? 1 : geom.size[2]};
  renderable->SetSize(size);
  scene_->AddToScene(renderable);
}

// Draws up to three layers for the flex named by objid: spheres, edge cylinders and faces, as the
// visual scene's flags ask. Colour and radius come from the model rather than from the geom.
void ModelDecorations::AddFlex(const kvvGeom& geom) {
  const kvvScene& scn = visual_scene_;
  const int f = geom.objid;
  // Extra geoms come from outside: a flex that is not the model's has nothing to draw.
  if (f < 0 || f >= model_->nflex || f >= scn.nflex) return;
  // With this flag set the geom adds nothing at all, not even spheres or edges.
  if (scn.flexskinopt) return;
  const float* color = model_->flex_rgba + 4 * f;
  const float radius = static_cast<float>(model_->flex_radius[f]);
  const int vadr = scn.flexvertadr[f], vnum = scn.flexvertnum[f];
  auto add = [&](Renderable* renderable) { scene_->AddToScene(renderable); };

  // Spheres and edges are tied to a dataid of zero or less, so geoms with a higher one contribute
  // faces without drawing these again.
  if (geom.dataid <= 0 && scn.flexvertopt) {
    const float size[3] = {radius, radius, radius};
    for (int v = 0; v < vnum; ++v) {
      Renderable* renderable = NewRenderable(color);
      renderable->SetGeomMesh(kvGEOM_SPHERE, 8, 8, 1);
      renderable->SetPose(scn.flexvert + 3 * (vadr + v), kIdentity);
      renderable->SetSize(size);
      add(renderable);
    }
  }
  if (geom.dataid <= 0 && scn.flexedgeopt) {
    const int eadr = scn.flexedgeadr[f];
    for (int e = 0; e < scn.flexedgenum[f]; ++e) {
      const int i0 = scn.flexedge[2 * (eadr + e)], i1 = scn.flexedge[2 * (eadr + e) + 1];
      // Edge ends are numbered within the flex, from 0 to vnum - 1, and vadr shifts them into the
      // shared vertex array. An end outside that range would read another flex's vertices or run
      // past the array, so the edge is skipped.
      if (i0 < 0 || i0 >= vnum || i1 < 0 || i1 >= vnum) continue;
      const float* a = scn.flexvert + 3 * (vadr + i0);
      const float* b = scn.flexvert + 3 * (vadr + i1);
      double d[3];
      for (int k = 0; k < 3; ++k) d[k] = double(b[k] - a[k]);
      double quat[4], mat[9];
      // The rotation turns the z axis, along which the cylinder lies, onto the edge direction.
      kvu_quatZ2Vec(quat, d);
      kvu_quat2Mat(mat, quat);
      float rotation[9];
      for (int k = 0; k < 9; ++k) rotation[k] = float(mat[k]);
      const float length = float(kvu_norm3(d));
      const float position[3] = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f};
      // The third size is a half length: an edge from z = 0 to z = 0.2 gets its centre at 0.1 and
      // a half length of 0.1.
      const float size[3] = {radius, radius, length * 0.5f};
      Renderable* renderable = NewRenderable(color);
      renderable->SetGeomMesh(kvGEOM_CYLINDER, 1, 8, 1);
      renderable->SetPose(position, rotation);
      renderable->SetSize(size);
      add(renderable);
    }
  }
  if (scn.flexfaceopt) {
    // A negative dataid means all the used faces of the flex. Otherwise the geom carries its own
    // range in its sizes: size[1] = 12 and size[2] = 6 select faces 12 to 17.
    int64_t count = scn.flexfaceused[f], first = 0;
    if (geom.dataid >= 0) {
      // Truncated as integers; values out of the integer range count as no faces.
      const float s1 = geom.size[1], s2 = geom.size[2];
      // The fallbacks -1 and 0 are both rejected by the range check below. The 2e9 limit also
      // keeps the cast defined and the sum of the two far inside 64 bits.
      first = std::isfinite(s1) && std::fabs(s1) < 2e9f ? int64_t(s1) : -1;
      count = std::isfinite(s2) && std::fabs(s2) < 2e9f ? int64_t(s2) : 0;
    }
    // Only faces of this flex: a range from outside may not reach into another's.
    if (count <= 0 || first < 0 || first + count > scn.flexfacenum[f]) return;
    const bool textured = geom.texcoord != 0 && geom.matid >= 0;
    kvrfMeshConfig_ config{};
    // Faces share no vertices, so 10 faces need 30 vertices and 30 indices.
    config.max_vertices = config.max_indices = 3 * count;
    config.attributes[config.num_attributes++] = {VERTEX_ATTRIBUTE_USAGE_POSITION,
                                                  VERTEX_ATTRIBUTE_TYPE_FLOAT3};
    config.attributes[config.num_attributes++] = {VERTEX_ATTRIBUTE_USAGE_NORMAL,
                                                  VERTEX_ATTRIBUTE_TYPE_FLOAT3};
    if (textured) {
      config.attributes[config.num_attributes++] = {VERTEX_ATTRIBUTE_USAGE_UV,
                                                    VERTEX_ATTRIBUTE_TYPE_FLOAT2};
    }
    config.interleaved = false;
    config.index_type = INDEX_TYPE_U32;
    config.primitive_type = MESH_PRIMITIVE_TYPE_TRIANGLES;
    // The arrays hold all flexes' faces in a row, with 9 floats per face for positions and normals
    // and 6 for texture coordinates. A flex starting at face 100 with first = 12 reads from face
    // 112, at float 1008 of the positions.
    const int64_t face = scn.flexfaceadr[f] + first;
    kvrfMeshData_ mesh_data{};
    mesh_data.num_vertices = 3 * count;
    mesh_data.vertex_data[0] = scn.flexface + 9 * face;
    mesh_data.vertex_data[1] = scn.flexnormal + 9 * face;
    if (textured) mesh_data.vertex_data[2] = scn.flextexcoord + 6 * face;
    mesh_data.num_indices = 3 * count;
    mesh_data.indices = nullptr;
    // No bounds are filled in here, so the upload is asked to work them out.
    mesh_data.compute_bounds = true;
    meshes_.emplace_back(new Mesh(context_->engine(), config));
    meshes_.back()->Upload(mesh_data);
    Renderable* renderable = NewRenderable(color);
    renderable->SetMesh(meshes_.back().get(), 0, 0);
    // The face positions are used as they stand, so the pose is the identity and the scale is one.
    const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1};
    renderable->SetPose(zero, kIdentity);
    renderable->SetSize(one);
    add(renderable);
  }
}

}  // namespace kinevo
