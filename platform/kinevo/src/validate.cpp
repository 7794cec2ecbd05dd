// Structural checks of a model: every index and address stays inside the arrays it selects.
#include "platform/kinevo/src/internal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

using kinevo::internal::SetError;

// Remembers the first failure. Once ok is false, Range and Slice return at once, so the message
// describes the first problem and later checks do not read arrays through values already found
// bad.
struct Checker {
  char* error;
  int nerror;
  bool ok = true;

  // values[i * stride + offset] in [lo, hi) for i < n.
  bool Range(const char* what, const int* values, long long n, int lo, int hi, int stride = 1,
             int offset = 0) {
    if (!ok) return false;
    for (long long i = 0; i < n; ++i) {
      // The message names the row i and not the raw array position, which differs when stride is
      // above 1.
      int v = values[i * stride + offset];
      if (v < lo || v >= hi) {
        SetError(error, nerror, "%s[%lld] is %d, outside [%d, %d)", what, i, v, lo, hi);
        ok = false;
        return false;
      }
    }
    return true;
  }

  // [adr, adr + num) inside [0, total) for i < n; adr -1 allowed when num is 0.
  bool Slice(const char* what, const int* adr, const int* num, int n, int total, int per_num = 1) {
    if (!ok) return false;
    for (int i = 0; i < n; ++i) {
      // Widened to 64 bits so that neither the product nor a + k can overflow.
      long long a = adr[i];
      long long k = static_cast<long long>(num[i]) * per_num;
      // With a total of 10, address 7 with 3 entries passes and address 8 with 3 fails, as it
      // would end at 11. An empty slice selects nothing, so only addresses below -1 are refused
      // for it.
      if (k < 0 || (k == 0 && a < -1) || (k > 0 && (a < 0 || a + k > total))) {
        SetError(error, nerror, "%s[%d] = %lld with %lld entries is outside [0, %d)", what, i, a, k,
                 total);
        ok = false;
        return false;
      }
    }
    return true;
  }

  // The format must consume exactly two ints. The text is built first and then passed through
  // "%s", so it is not read as a format again.
  bool Fail(const char* fmt, int a, int b) {
    char text[256];
    std::snprintf(text, sizeof(text), fmt, a, b);
    SetError(error, nerror, "%s", text);
    ok = false;
    return false;
  }
};

int JointQpos(int type) {
  // A free joint stores a position (3) and a quaternion (4), a ball joint a quaternion, and the
  // others a single number.
  return type == kvJNT_FREE ? 7 : type == kvJNT_BALL ? 4 : 1;
}
int JointDofs(int type) {
  // Velocities have no fourth quaternion component, so free and ball joints take one less here
  // than in qpos. The two address spaces therefore drift apart after such a joint.
  return type == kvJNT_FREE ? 6 : type == kvJNT_BALL ? 3 : 1;
}

}  // namespace

namespace kinevo::internal {

// Shares the joint sizes used by the validator with the rest of the engine. An unknown type counts
// as 1, so the type should be checked before it is relied on.
int JointQposSize(int type) {
  return JointQpos(type);
}
int JointDofSize(int type) {
  return JointDofs(type);
}

}  // namespace kinevo::internal

// Returns 0 for a model that passes and -1 with a message for the first problem found. The order
// of the checks matters: each loop runs only while c.ok holds, because it uses counts, types and
// indices that the lines before it have bounded.
extern "C" KV_API int kv_validateModel(const kvModel* m, char* error, int nerror) {
  if (!m) {
    SetError(error, nerror, "no model");
    return -1;
  }
  Checker c{error, nerror};
  // Body 0 is the world, which the loop over parents below takes for granted by starting at 1.
  if (m->nbody < 1) {
    SetError(error, nerror, "a model needs the world body");
    return -1;
  }
  c.Range("body_parentid", m->body_parentid, m->nbody, 0, m->nbody);
  for (int b = 1; c.ok && b < m->nbody; ++b) {
    // Parents before children rules out cycles, and one forward pass over the bodies can rely on
    // each parent being done. Body 3 may hang from 0, 1 or 2.
    if (m->body_parentid[b] >= b)
      c.Fail("body_parentid[%d] is %d: parents come first", b, m->body_parentid[b]);
  }
  c.Range("body_rootid", m->body_rootid, m->nbody, 0, m->nbody);
  c.Range("body_weldid", m->body_weldid, m->nbody, 0, m->nbody);
  // A lower bound of -1 here and below means that the reference is optional.
  c.Range("body_mocapid", m->body_mocapid, m->nbody, -1, m->nmocap);
  c.Range("body_treeid", m->body_treeid, m->nbody, -1, m->ntree);
  c.Slice("body_jntadr", m->body_jntadr, m->body_jntnum, m->nbody, m->njnt);
  c.Slice("body_dofadr", m->body_dofadr, m->body_dofnum, m->nbody, m->nv);
  c.Slice("body_geomadr", m->body_geomadr, m->body_geomnum, m->nbody, m->ngeom);

  // The upper bound of Range is exclusive, hence the + 1. This has to pass before the joint loop
  // picks sizes by type.
  c.Range("jnt_type", m->jnt_type, m->njnt, kvJNT_FREE, kvJNT_HINGE + 1);
  c.Range("jnt_bodyid", m->jnt_bodyid, m->njnt, 0, m->nbody);
  for (int j = 0; c.ok && j < m->njnt; ++j) {
    int qa = m->jnt_qposadr[j], da = m->jnt_dofadr[j];
    int nq = JointQpos(m->jnt_type[j]), nd = JointDofs(m->jnt_type[j]);
    // Both addresses must be -1; if only one is, the joint fails below.
    bool none = qa == -1 && da == -1;  // a joint without coordinates is inert
    // The whole span must fit, not just its start: a free joint at qpos address 5 needs nq to be
    // at least 12.
    if (!none && (qa < 0 || qa + nq > m->nq))
      c.Fail("jnt_qposadr[%d] is %d: out of range", j, qa);
    else if (!none && (da < 0 || da + nd > m->nv))
      c.Fail("jnt_dofadr[%d] is %d: out of range", j, da);
  }
  c.Range("dof_bodyid", m->dof_bodyid, m->nv, 0, m->nbody);
  c.Range("dof_jntid", m->dof_jntid, m->nv, -1, m->njnt);
  for (int v = 0; c.ok && v < m->nv; ++v) {
    // As with bodies, a parent has the lower index; -1 marks the start of a chain.
    if (m->dof_parentid[v] < -1 || m->dof_parentid[v] >= v) {
      c.Fail("dof_parentid[%d] is %d: out of range", v, m->dof_parentid[v]);
    }
  }
  c.Range("dof_treeid", m->dof_treeid, m->nv, -1, m->ntree);
  c.Slice("tree_bodyadr", m->tree_bodyadr, m->tree_bodynum, m->ntree, m->nbody);
  c.Slice("tree_dofadr", m->tree_dofadr, m->tree_dofnum, m->ntree, m->nv);

  c.Range("geom_type", m->geom_type, m->ngeom, 0, kvNGEOMTYPES);
  c.Range("geom_bodyid", m->geom_bodyid, m->ngeom, 0, m->nbody);
  c.Range("geom_matid", m->geom_matid, m->ngeom, -1, m->nmat);
  c.Range("site_bodyid", m->site_bodyid, m->nsite, 0, m->nbody);
  c.Range("site_matid", m->site_matid, m->nsite, -1, m->nmat);
  c.Range("cam_bodyid", m->cam_bodyid, m->ncam, 0, m->nbody);
  c.Range("cam_targetbodyid", m->cam_targetbodyid, m->ncam, -1, m->nbody);
  c.Range("light_bodyid", m->light_bodyid, m->nlight, 0, m->nbody);
  c.Range("light_texid", m->light_texid, m->nlight, -1, m->ntex);
  // One row of kvNTEXROLE ids per material, multiplied in 64 bits.
  c.Range("mat_texid", m->mat_texid, static_cast<long long>(m->nmat) * kvNTEXROLE, -1, m->ntex);
  for (int t = 0; c.ok && t < m->ntex; ++t) {
    const kvtSize adr = m->tex_adr[t];
    // A negative size counts as no data, so the cast cannot turn it into a huge one.
    const uint64_t held = m->ntexdata > 0 ? static_cast<uint64_t>(m->ntexdata) : 0;
    uint64_t need = 0;
    if (m->tex_width[t] < 0 || m->tex_height[t] < 0) {
      c.Fail("texture %d has a negative size (%d)", t, std::min(m->tex_width[t], m->tex_height[t]));
    } else if (m->tex_nchannel[t] < 0 ||
               m->tex_nchannel[t] > kinevo::internal::kMaxTextureChannels) {
      c.Fail("texture %d has %d channels, outside [0, 4]", t, m->tex_nchannel[t]);
    } else if (!kinevo::internal::TextureBytes(m, t, &need)) {
      // Needs the sign and channel tests above to have passed, and leaves the byte count for the
      // range test that follows.
      c.Fail("texture %d: its size overflows (%d channels)", t, m->tex_nchannel[t]);
    } else if (adr != -1 && (adr < 0 || need > held || static_cast<uint64_t>(adr) > held - need)) {
      c.Fail("tex_adr[%d] is out of range (%d)", t,
             static_cast<int>(std::min<kvtSize>(adr, INT32_MAX)));
    }
  }
  c.Range("tex_pathadr", m->tex_pathadr, m->ntex, -1, m->npaths);
  c.Range("tex_altpathadr", m->tex_altpathadr, m->ntex, -1, m->npaths);

  c.Slice("actuator_ctrladr", m->actuator_ctrladr, m->actuator_ctrlnum, m->nactuator, m->nu);
  c.Slice("actuator_actadr", m->actuator_actadr, m->actuator_actnum, m->nactuator, m->na);
  for (int a = 0; c.ok && a < m->nactuator; ++a) {
    int id = m->actuator_trnid[2 * a];
    // Only joint transmissions are checked, as for other types the id does not select a joint.
    if (m->actuator_trntype[a] == kvTRN_JOINT && (id < -1 || id >= m->njnt)) {
      c.Fail("actuator_trnid[%d] is %d: not a joint", a, id);
    }
  }
  c.Slice("sensor_adr", m->sensor_adr, m->sensor_dim, m->nsensor, m->nsensordata);
  c.Slice("numeric_adr", m->numeric_adr, m->numeric_size, m->nnumeric, m->nnumericdata);
  c.Slice("text_adr", m->text_adr, m->text_size, m->ntext, m->ntextdata);

// The macro takes the array's label from its field name, so the message matches the model.
#define KV_NAMECHECK_(arr, count) c.Range(#arr, m->arr, m->count, 0, m->nnames > 0 ? m->nnames : 1);
  // A model without a name buffer skips the name addresses altogether.
  if (m->nnames > 0) {
    KV_NAMECHECK_(name_bodyadr, nbody)
    KV_NAMECHECK_(name_jntadr, njnt)
    KV_NAMECHECK_(name_geomadr, ngeom)
    KV_NAMECHECK_(name_siteadr, nsite)
    KV_NAMECHECK_(name_camadr, ncam)
    KV_NAMECHECK_(name_lightadr, nlight)
    KV_NAMECHECK_(name_flexadr, nflex)
    KV_NAMECHECK_(name_meshadr, nmesh)
    KV_NAMECHECK_(name_skinadr, nskin)
    KV_NAMECHECK_(name_hfieldadr, nhfield)
    KV_NAMECHECK_(name_texadr, ntex)
    KV_NAMECHECK_(name_matadr, nmat)
    KV_NAMECHECK_(name_eqadr, neq)
    KV_NAMECHECK_(name_tendonadr, ntendon)
    KV_NAMECHECK_(name_actuatoradr, nactuator)
    KV_NAMECHECK_(name_sensoradr, nsensor)
    KV_NAMECHECK_(name_numericadr, nnumeric)
    KV_NAMECHECK_(name_textadr, ntext)
    KV_NAMECHECK_(name_keyadr, nkey)
    if (c.ok && m->names[m->nnames - 1] != '\0')
      c.Fail("names must end with a NUL (%d of %d)", 0, m->nnames);
  }
#undef KV_NAMECHECK_
  // A start offset inside the buffer and a NUL in its last byte together ensure that a string read
  // from it ends within the buffer. The same holds for the text data and the names. The 0 only
  // fills the format's first number.
  if (c.ok && m->npaths > 0 && m->paths[m->npaths - 1] != '\0') {
    c.Fail("paths must end with a NUL (%d of %d)", 0, m->npaths);
  }
  if (c.ok && m->nmodeldir > 0 && m->modeldir[m->nmodeldir - 1] != '\0') {
    c.Fail("modeldir must end with a NUL (%d of %d)", 0, m->nmodeldir);
  }
  if (c.ok && m->ntextdata > 0 && m->text_data[m->ntextdata - 1] != '\0') {
    c.Fail("text data must end with a NUL (%d of %d)", 0, m->ntextdata);
  }
  return c.ok ? 0 : -1;
}
