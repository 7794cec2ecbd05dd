/*
 * Builds the renderer mesh of a skin, deformed to the current body poses. CheckSkin first tests
 * the ranges and indices that the later loops rely on. MakeSkinMeshData then blends the vertices
 * bone by bone, sums face normals into the tangent slots, and in a last pass normalizes, inflates
 * and turns each normal into a tangent frame. The passes can't be merged, since a face normal
 * needs the fully blended positions of its three corners. BuildSkinMeshData adds the upload.
 */
#include "studio/scene/skin_mesh_data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "studio/scene/slice_bounds.h"
#include "studio/scene/triangle_frame.h"

namespace kinevo {

namespace {

// Reports the first fault of skin `s`; true when the skin can be read safely.
bool CheckSkin(const kvModel* m, int s) {
  if (!m || s < 0 || s >= m->nskin) {
    kvu_error("Invalid skin index %d", s);
    return false;
  }
  const int vertadr = m->skin_vertadr[s], vertnum = m->skin_vertnum[s];
  const int faceadr = m->skin_faceadr[s], facenum = m->skin_facenum[s];
  const int boneadr = m->skin_boneadr[s], bonenum = m->skin_bonenum[s];
  const int texcoordadr = m->skin_texcoordadr[s];
  const char* fault = nullptr;
  // The order matters: a range is checked before the ids stored in it are read. A negative
  // `texcoordadr` is no fault; it means the skin has no texture coordinates.
  if (!SliceFits(vertadr, vertnum, m->nskinvert)) {
    fault = "vertices outside the model's skin vertices";
  } else if (!SliceFits(faceadr, facenum, m->nskinface)) {
    fault = "faces outside the model's skin faces";
  } else if (!IdsFit(m->skin_face + 3 * int64_t(faceadr), 3 * int64_t(facenum), vertnum)) {
    fault = "face vertex id outside the skin's vertices";
  } else if (texcoordadr >= 0 && !SliceFits(texcoordadr, vertnum, m->nskintexvert)) {
    fault = "texture coordinates outside the model's skin texture coordinates";
  } else if (!SliceFits(boneadr, bonenum, m->nskinbone)) {
    fault = "bones outside the model's skin bones";
  }
  for (int b = boneadr; !fault && b < boneadr + bonenum; ++b) {
    const int adr = m->skin_bonevertadr[b], num = m->skin_bonevertnum[b];
    if (m->skin_bonebodyid[b] < 0 || m->skin_bonebodyid[b] >= m->nbody) {
      fault = "bone body outside the model's bodies";
    } else if (!SliceFits(adr, num, m->nskinbonevert)) {
      fault = "bone influences outside the model's influences";
    } else if (!IdsFit(m->skin_bonevertid + adr, num, vertnum)) {
      fault = "influence vertex id outside the skin's vertices";
    }
  }
  if (fault) {
    kvu_error("Invalid skin %d: %s.", s, fault);
    return false;
  }
  return true;
}

}  // namespace

bool MakeSkinMeshData(const kvModel* m, const kvData* d, int s, InterleavedMeshData* out) {
  if (!d || !CheckSkin(m, s)) return false;
  const int vertnum = m->skin_vertnum[s], facenum = m->skin_facenum[s];
  const float* local = m->skin_vert + 3 * int64_t(m->skin_vertadr[s]);
  const int* faces = m->skin_face + 3 * int64_t(m->skin_faceadr[s]);
  const int texcoordadr = m->skin_texcoordadr[s];
  const bool uv = texcoordadr >= 0;

  // The blend and the normals below add into the vertices, so these must start at zero. The
  // indices are borrowed from the model and have to stay valid until the upload has used them.
  out->Allocate(vertnum, 3 * int64_t(facenum), uv);
  out->data.indices = faces;

  // Blend: each bone moves its vertices from the bind pose to its body's current pose.
  for (int b = m->skin_boneadr[s]; b < m->skin_boneadr[s] + m->skin_bonenum[s]; ++b) {
    const int body = m->skin_bonebodyid[b];
    const float* bind_pos = m->skin_bonebindpos + 3 * b;
    const float* bind_quat = m->skin_bonebindquat + 4 * b;
    const kvtNum bind_q[4] = {bind_quat[0], bind_quat[1], bind_quat[2], bind_quat[3]};
    kvtNum inverse_bind[4], q[4], rotation[9];
    // The conjugate is the inverse only for a unit quaternion, so the bind rotation must be
    // normalized.
    kvu_negQuat(inverse_bind, bind_q);
    kvu_mulQuat(q, d->xquat + 4 * body, inverse_bind);
    kvu_quat2Mat(rotation, q);
    const kvtNum bind_p[3] = {bind_pos[0], bind_pos[1], bind_pos[2]};
    kvtNum translation[3], rotated[3];
    kvu_mulMatVec3(rotated, rotation, bind_p);
    // Folding the bind position into the translation leaves one product and one sum per vertex: R
    // * p + (xpos - R * bind). With no rotation, a bind position of (0, 0, 1) and the body at (0,
    // 0, 3), a vertex at (1, 0, 1) lands at (1, 0, 3).
    kvu_sub3(translation, d->xpos + 3 * body, rotated);
    const int adr = m->skin_bonevertadr[b];
    for (int i = adr; i < adr + m->skin_bonevertnum[b]; ++i) {
      const int v = m->skin_bonevertid[i];
      const float weight = m->skin_bonevertweight[i];
      const kvtNum p[3] = {local[3 * v], local[3 * v + 1], local[3 * v + 2]};
      kvtNum world[3];
      kvu_mulMatVec3(world, rotation, p);
      kvu_addTo3(world, translation);
      float* position = out->Vertex(v);
      // The weights of a vertex have to sum to 1, as nothing rescales them here; a sum of 0.5
      // would pull it halfway to the world origin.
      for (int c = 0; c < 3; ++c) position[c] += static_cast<float>(world[c]) * weight;
    }
  }

  // Area-weighted normals gathered in the tangent slots.
  for (int f = 0; f < facenum; ++f) {
    const float* a = out->Vertex(faces[3 * f]);
    const float* b = out->Vertex(faces[3 * f + 1]);
    const float* c = out->Vertex(faces[3 * f + 2]);
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product's length is twice the triangle's area, so larger faces weigh more: edges
    // (2, 0, 0) and (0, 1, 0) add (0, 0, 2).
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                        e1[0] * e2[1] - e1[1] * e2[0]};
    for (int k = 0; k < 3; ++k) {
      float* slot = out->Vertex(faces[3 * f + k]) + 3;
      for (int i = 0; i < 3; ++i) slot[i] += n[i];
    }
  }

  const float inflate = m->skin_inflate[s];
  for (int v = 0; v < vertnum; ++v) {
    float* vertex = out->Vertex(v);
    float* slot = vertex + 3;
    const float length =
        std::sqrt(slot[0] * slot[0] + slot[1] * slot[1] + slot[2] * slot[2] + slot[3] * slot[3]);
    if (length > 0) {
      for (int i = 0; i < 4; ++i) slot[i] /= length;
    } else {
      // A vertex of no face (or of degenerate faces only) has no normal; it takes the flexes'
      // fallback instead of spreading NaN into its position and frame.
      slot[0] = 1;
      slot[1] = slot[2] = slot[3] = 0;
    }
    // The normal has unit length by now, so `inflate` is a distance. This has to happen before the
    // frame overwrites the normal's slot and before the bounds take in the vertex.
    if (inflate != 0) {
      for (int i = 0; i < 3; ++i) vertex[i] += inflate * slot[i];
    }
    const float normal[3] = {slot[0], slot[1], slot[2]};
    const TangentFrame frame = FrameOfNormal(normal);
    std::copy_n(frame.data(), 4, slot);
    if (uv) {
      const float* texcoord = m->skin_texcoord + 2 * (int64_t(texcoordadr) + v);
      vertex[7] = texcoord[0];
      vertex[8] = texcoord[1];
    }
    out->ExtendBounds(vertex);
  }
  return true;
}

MeshPtr BuildSkinMeshData(RenderContext* context, const kvModel* m, const kvData* d, int skin) {
  InterleavedMeshData mesh;
  if (!MakeSkinMeshData(m, d, skin, &mesh)) return nullptr;
  return UploadInterleavedMesh(context, std::move(mesh));
}

}  // namespace kinevo
