// Model allocation, copying, saving and loading, all driven by the array table.
#include "internal.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

using kinevo::internal::ArraySize;
using kinevo::internal::SetError;

// The eight characters that open a saved model, with no terminating null, so they are compared
// with memcmp over sizeof. IsSavedModel in model_json.cpp tests for the same eight, and the two
// must change together.
constexpr char kMagic[8] = {'K', 'V', 'M', 'O', 'D', 'E', 'L', '1'};
// Whatever stands ahead of opt in kvModel is treated as one run of int counts. A member of another
// type placed there would be misread by Counts.
constexpr size_t kCountsBytes = offsetof(kvModel, opt);
// The part of kvModel that is copied and saved as raw bytes ends with stat. The array pointers
// must stay behind it: inside this range a copy would overwrite the destination's own pointers.
constexpr size_t kFixedBytes = offsetof(kvModel, stat) + sizeof(kvStatistic);
// Every count is capped so that no array size can overflow.
constexpr int kMaxCount = 1 << 28;

// Views the head of the model as an int array, so that validation can walk the counts by index.
const int* Counts(const kvModel* m) { return reinterpret_cast<const int*>(m); }
constexpr int kNumCounts = static_cast<int>(kCountsBytes / sizeof(int));

// Bytes of one array of the table: count rows of per elements, scaled by the element size. Count 3
// and per 4 with an 8-byte type give 96.
template <typename T>
size_t Bytes(long long count, long long per) {
  return ArraySize(count, per) * sizeof(T);
}

// Total bytes of the arrays of `m`, or SIZE_MAX when too large.
size_t ArrayBytes(const kvModel* m) {
  size_t total = 0;
// Sizing, allocating, copying, saving and loading expand the same table, so they agree on the
// arrays, their sizes and their order.
#define KV_ADD_(type, name, count, per) total += Bytes<type>(m->count, (per));
  KV_MODEL_ARRAYS(KV_ADD_)
#undef KV_ADD_
  return total;
}

// Must pass before array sizes are computed from counts that came from a caller or a file. The
// message gives the index of the bad count, not its name.
bool CountsValid(const kvModel* m, char* error, int nerror) {
  const int* c = Counts(m);
  for (int i = 0; i < kNumCounts; ++i) {
    if (c[i] < 0 || c[i] > kMaxCount) {
      SetError(error, nerror, "model count %d is %d, outside [0, %d]", i, c[i], kMaxCount);
      return false;
    }
  }
  // Arrays sized by a product of counts must stay addressable.
  long long keys = static_cast<long long>(m->nkey) *
                   (m->nq + m->nv + m->na + 7LL * m->nmocap + m->nu + 1);
  // A keyframe holds a time, qpos, qvel, act, ctrl and 7 numbers per mocap body (3 position, 4
  // quaternion). Two keys with nq 7, nv 6, na 0, nmocap 1 and nu 1 need 2 * (7 + 6 + 0 + 7 + 1 +
  // 1) = 44 values.
  if (keys > kMaxCount) {
    SetError(error, nerror, "keyframes need %lld values, more than %d", keys, kMaxCount);
    return false;
  }
  return true;
}

// Allocates every array for the counts already in m; false when out of memory.
bool AllocateArrays(kvModel* m) {
  // A failed allocation does not stop the walk: the remaining arrays are still visited, so each
  // pointer ends as a block or as null and FreeArrays can run on the partly built model.
  bool ok = true;
#define KV_ALLOC_(type, name, count, per)                                   \
  {                                                                         \
    size_t n = Bytes<type>(m->count, (per));                             \
    m->name = n ? static_cast<type*>(kvu_malloc(n)) : nullptr;              \
    if (n && !m->name) ok = false;                                          \
    if (m->name) std::memset(m->name, 0, n);                                \
  }
  KV_MODEL_ARRAYS(KV_ALLOC_)
#undef KV_ALLOC_
  return ok;
}

// Null pointers are fine here because kvu_free ignores them. The pointers are reset, so a second
// call would free nothing.
void FreeArrays(kvModel* m) {
#define KV_FREE_(type, name, count, per) \
  kvu_free(m->name);                     \
  m->name = nullptr;
  KV_MODEL_ARRAYS(KV_FREE_)
#undef KV_FREE_
}

}  // namespace

namespace kinevo::internal {

// Works from the counts alone, so it also accepts a sizes-only model whose array pointers are
// null, as AllocModel passes it.
uint64_t ModelMemory(const kvModel* m) {
  return sizeof(kvModel) + ArrayBytes(m);
}

// Clears the struct first, so an option not set below is zero. The JSON compiler uses the values
// stored here as fallbacks for options that a description leaves out.
void DefaultOption(kvOption* opt) {
  std::memset(opt, 0, sizeof(*opt));
  opt->timestep = 0.002;
  opt->impratio = 1;
  opt->tolerance = 1e-8;
  opt->ls_tolerance = 0.01;
  opt->noslip_tolerance = 1e-6;
  opt->ccd_tolerance = 1e-6;
  opt->sleep_tolerance = 1e-4;
  opt->gravity[2] = -9.81;
  opt->o_solref[0] = 0.02;
  opt->o_solref[1] = 1;
  const kvtNum solimp[5] = {0.9, 0.95, 0.001, 0.5, 2};
  std::memcpy(opt->o_solimp, solimp, sizeof(solimp));
  const kvtNum friction[5] = {1, 1, 0.005, 0.0001, 0.0001};
  std::memcpy(opt->o_friction, friction, sizeof(friction));
  opt->integrator = kvINT_EULER;
  opt->iterations = 100;
  opt->ls_iterations = 50;
  opt->ccd_iterations = 50;
  opt->sdf_initpoints = 40;
  opt->sdf_iterations = 10;
}

// Same scheme as DefaultOption: zero first, then the nonzero settings. The visual section of a
// description overrides single fields of this result.
void DefaultVisual(kvVisual* vis) {
  std::memset(vis, 0, sizeof(*vis));
  vis->headlight.active = 1;
  for (int i = 0; i < 3; ++i) {
    vis->headlight.ambient[i] = 0.1f;
    vis->headlight.diffuse[i] = 0.4f;
    vis->headlight.specular[i] = 0.5f;
  }
  vis->global.fovy = 45;
  vis->global.ipd = 0.068f;
  vis->global.azimuth = 90;
  vis->global.elevation = -45;
  vis->global.linewidth = 1;
  vis->global.glow = 0.3f;
  vis->global.realtime = 1;
  vis->global.offwidth = 640;
  vis->global.offheight = 480;
  vis->global.bvactive = 1;
  vis->quality.shadowsize = 4096;
  vis->quality.offsamples = 4;
  vis->quality.numslices = 28;
  vis->quality.numstacks = 16;
  vis->quality.numquads = 4;
  vis->map.stiffness = 100;
  vis->map.stiffnessrot = 500;
  vis->map.force = 0.005f;
  vis->map.torque = 0.1f;
  vis->map.alpha = 0.3f;
  vis->map.fogstart = 3;
  vis->map.fogend = 10;
  vis->map.znear = 0.01f;
  vis->map.zfar = 50;
  vis->map.haze = 0.3f;
  vis->map.shadowclip = 1;
  vis->map.shadowscale = 0.6f;
  // Writes 16 consecutive floats starting at forcewidth, so the table below has to follow the
  // member order of vis->scale.
  float* scale = &vis->scale.forcewidth;
  const float scales[16] = {0.1f, 0.1f, 0.1f, 0.2f, 0.4f, 0.1f, 0.1f, 0.2f,
                            0.2f, 0.05f, 0.7f, 0.2f, 1.0f, 0.1f, 0.1f, 0.2f};
  std::memcpy(scale, scales, sizeof(scales));
  const float rgba[25][4] = {
      {0, 0, 0, 1},       {1, 1, 1, 1},         {1, 0.5f, 0.5f, 1},  {0.8f, 0.2f, 0.2f, 0.6f},
      {0.2f, 0.6f, 0.8f, 1}, {0.2f, 0.25f, 0.2f, 1}, {0.2f, 0.6f, 0.9f, 1}, {0.9f, 0.4f, 0.2f, 1},
      {0.9f, 0.9f, 0.9f, 1}, {0.6f, 0.6f, 0.9f, 1}, {0.6f, 0.6f, 0.9f, 1}, {0.9f, 0.9f, 0.1f, 1},
      {0.2f, 0.2f, 0.8f, 1}, {0.9f, 0.6f, 0.2f, 1}, {0.7f, 0.9f, 0.9f, 1}, {0.2f, 0.2f, 0.8f, 1},
      {0.9f, 0.7f, 0.9f, 1}, {0.5f, 0.8f, 0.9f, 1}, {1, 1, 0.1f, 1},     {0.9f, 0, 0, 1},
      {0.5f, 0.3f, 0.8f, 1}, {0.9f, 0, 0, 1},     {1, 1, 1, 0.2f},      {0, 1, 0, 0.5f},
      {1, 0, 0, 0.5f}};
  // Copies 25 colours of 4 floats in one go; their order must match the members of vis->rgba.
  std::memcpy(&vis->rgba, rgba, sizeof(rgba));
}

// Starting values. CompileJson replaces center, extent and meanmass with figures computed from the
// bodies, where there are any.
void DefaultStatistic(kvStatistic* stat) {
  std::memset(stat, 0, sizeof(*stat));
  stat->meaninertia = 1;
  stat->meanmass = 1;
  stat->meansize = 0.2;
  stat->extent = 2;
}

// A model with the counts of `sizes` and zeroed arrays; null on bad counts or no memory.
kvModel* AllocModel(const kvModel* sizes, char* error, int nerror) {
  // The order matters: the counts are bounded before ModelMemory multiplies them, and the memory
  // limit is applied before anything is allocated.
  if (!CountsValid(sizes, error, nerror)) return nullptr;
  if (!WithinMemoryLimit(ModelMemory(sizes), "the model's arrays", error, nerror)) return nullptr;
  auto* m = static_cast<kvModel*>(kvu_malloc(sizeof(kvModel)));
  if (!m) {
    SetError(error, nerror, "could not allocate the model");
    return nullptr;
  }
  std::memset(m, 0, sizeof(kvModel));
  // Takes the counts and nothing else from sizes. Its array pointers are not carried over, and its
  // options are replaced by defaults, so copying and loading must bring over opt to stat
  // themselves afterwards.
  std::memcpy(m, sizes, kCountsBytes);
  DefaultOption(&m->opt);
  DefaultVisual(&m->vis);
  DefaultStatistic(&m->stat);
  if (!AllocateArrays(m)) {
    FreeArrays(m);
    kvu_free(m);
    SetError(error, nerror, "could not allocate the model's arrays");
    return nullptr;
  }
  return m;
}

}  // namespace kinevo::internal

using kinevo::internal::AllocModel;

extern "C" {

// Reads the counts of sizes and ignores its other contents. The caller owns the result and
// releases it with kv_deleteModel.
KV_API kvModel* kv_makeModel(const kvModel* sizes, char* error, int nerror) {
  if (!sizes) {
    SetError(error, nerror, "no model sizes given");
    return nullptr;
  }
  kvModel* m = AllocModel(sizes, error, nerror);
  if (!m) return nullptr;
  // A structurally valid skeleton: bodies hang on the world in one tree each, joints are hinges
  // on body 1 where coordinates exist, names are empty strings.
  for (int b = 0; b < m->nbody; ++b) {
    m->body_rootid[b] = b;
    m->body_weldid[b] = b;
    m->body_mocapid[b] = -1;
    // Body b gets tree b - 1 while trees last. With 4 bodies and 2 trees, bodies 1 and 2 get trees
    // 0 and 1, while the world and body 3 get -1. The tree loop below mirrors this.
    m->body_treeid[b] = b > 0 && b - 1 < m->ntree ? b - 1 : -1;
    m->body_quat[4 * b] = 1;
    m->body_iquat[4 * b] = 1;
    m->body_mass[b] = b > 0 ? 1 : 0;
    for (int k = 0; k < 3; ++k) m->body_inertia[3 * b + k] = b > 0 ? 0.01 : 0;
    m->body_jntadr[b] = -1;
    m->body_dofadr[b] = -1;
    m->body_geomadr[b] = -1;
  }
  for (int t = 0; t < m->ntree; ++t) {
    m->tree_bodyadr[t] = t + 1 < m->nbody ? t + 1 : -1;
    m->tree_bodynum[t] = t + 1 < m->nbody ? 1 : 0;
    m->tree_dofadr[t] = -1;
  }
  for (int j = 0; j < m->njnt; ++j) {
    // A hinge takes one position and one velocity, so joint j can use index j in both while both
    // exist. With nq 2, nv 1 and 3 joints, joint 0 alone gets coordinates.
    bool has_coord = j < m->nq && j < m->nv && m->nbody > 1;
    m->jnt_type[j] = kvJNT_HINGE;
    m->jnt_qposadr[j] = has_coord ? j : -1;
    m->jnt_dofadr[j] = has_coord ? j : -1;
    m->jnt_bodyid[j] = has_coord ? 1 : 0;
    m->jnt_axis[3 * j + 2] = 1;
  }
  for (int v = 0; v < m->nv; ++v) {
    m->dof_bodyid[v] = m->nbody > 1 ? 1 : 0;
    m->dof_jntid[v] = v < m->njnt ? v : -1;
    // The degrees of freedom form one chain; the first gets parent -1.
    m->dof_parentid[v] = v - 1;
    m->dof_treeid[v] = m->ntree > 0 ? 0 : -1;
  }
  for (int g = 0; g < m->ngeom; ++g) {
    m->geom_type[g] = kvGEOM_SPHERE;
    m->geom_dataid[g] = -1;
    m->geom_matid[g] = -1;
    m->geom_size[3 * g] = 0.1;
    m->geom_rbound[g] = 0.1;
    m->geom_quat[4 * g] = 1;
    m->geom_rgba[4 * g + 3] = 1;
  }
  for (int s = 0; s < m->nsite; ++s) m->site_quat[4 * s] = 1;
  for (int s = 0; s < m->nsite; ++s) m->site_dataid[s] = -1;  // no mesh
  for (int c = 0; c < m->ncam; ++c) {
    m->cam_quat[4 * c] = 1;
    m->cam_fovy[c] = 45;
    m->cam_targetbodyid[c] = -1;
  }
  for (int l = 0; l < m->nlight; ++l) {
    m->light_dir[3 * l + 2] = -1;
    m->light_texid[l] = -1;
    m->light_active[l] = 1;
  }
  for (int a = 0; a < m->nactuator; ++a) {
    m->actuator_trnid[2 * a] = -1;
    m->actuator_trnid[2 * a + 1] = -1;
    // Actuator a reads control a while there are that many controls; the rest have address -1 and
    // no controls.
    m->actuator_ctrladr[a] = a < m->nu ? a : -1;
    m->actuator_ctrlnum[a] = a < m->nu ? 1 : 0;
    m->actuator_actadr[a] = -1;
    m->actuator_gainprm[kvNGAIN * a] = 1;
  }
  for (int s = 0; s < m->nsensor; ++s) {
    m->sensor_type[s] = kvSENS_USER;
    m->sensor_objid[s] = -1;
    m->sensor_adr[s] = s < m->nsensordata ? s : -1;
    m->sensor_dim[s] = s < m->nsensordata ? 1 : 0;
  }
  for (int t = 0; t < m->ntex; ++t) {
    m->tex_adr[t] = -1;
    m->tex_pathadr[t] = -1;
    m->tex_altpathadr[t] = -1;
  }
  for (int t = 0; t < m->nmat * kvNTEXROLE; ++t) m->mat_texid[t] = -1;
  for (int k = 0; k < m->nkey; ++k) {
    for (int i = 0; i < m->nmocap; ++i) m->key_mquat[4 * (k * m->nmocap + i)] = 1;
  }
  // Names: every object points at the empty string at offset 0.
  return m;
}

// A null dest makes a new model that the caller owns. A given dest must have byte-identical
// counts, because its arrays are reused without being resized.
KV_API kvModel* kv_copyModel(kvModel* dest, const kvModel* src) {
  if (!src) return nullptr;
  if (!dest) {
    dest = AllocModel(src, nullptr, 0);
    if (!dest) return nullptr;
  } else if (std::memcmp(dest, src, kCountsBytes) != 0) {
    kvu_error("kv_copyModel: the destination model has different sizes");
    return nullptr;
  }
  // Covers opt up to the end of stat. The counts are equal already, and dest's array pointers lie
  // beyond this range and survive.
  std::memcpy(&dest->opt, &src->opt, kFixedBytes - kCountsBytes);
#define KV_COPY_(type, name, count, per)                                          \
  {                                                                               \
    const kvModel* m = src;                                                       \
    size_t n = Bytes<type>(m->count, (per));                                   \
    if (n) std::memcpy(dest->name, src->name, n);                                 \
  }
  KV_MODEL_ARRAYS(KV_COPY_)
#undef KV_COPY_
  return dest;
}

KV_API void kv_deleteModel(kvModel* m) {
  if (!m) return;
  FreeArrays(m);
  kvu_free(m);
}

// Length of the saved image: magic, fixed part, then the arrays. Gives 0 for null and -1 when the
// length does not fit an int.
KV_API int kv_sizeModel(const kvModel* m) {
  if (!m) return 0;
  size_t total = sizeof(kMagic) + kFixedBytes + ArrayBytes(m);
  return total > static_cast<size_t>(std::numeric_limits<int>::max()) ? -1
                                                                      : static_cast<int>(total);
}

// Can fill the caller's buffer, write a file, or do both from the same image. When the buffer is
// too small but a file name is given, the buffer is left alone and the image is built in a
// temporary block.
KV_API void kv_saveModel(const kvModel* m, const char* filename, void* buffer, int buffer_sz) {
  if (!m) return;
  int size = kv_sizeModel(m);
  if (size < 0) {
    kvu_warning("kv_saveModel: the model is too large to save");
    return;
  }
  unsigned char* out = nullptr;
  bool own = false;
  if (buffer) {
    if (buffer_sz < size) {
      kvu_warning("kv_saveModel: the buffer holds %d bytes, the model needs %d", buffer_sz, size);
      if (!filename) return;
    } else {
      out = static_cast<unsigned char*>(buffer);
    }
  }
  if (!out && filename) {
    out = static_cast<unsigned char*>(kvu_malloc(static_cast<size_t>(size)));
    own = true;
    if (!out) {
      kvu_warning("kv_saveModel: could not allocate %d bytes", size);
      return;
    }
  }
  if (!out) return;
  unsigned char* p = out;
  std::memcpy(p, kMagic, sizeof(kMagic));
  p += sizeof(kMagic);
  // Raw struct bytes, so the image follows this build's member layout and byte order.
  std::memcpy(p, m, kFixedBytes);
  p += kFixedBytes;
#define KV_SAVE_(type, name, count, per)         \
  {                                              \
    size_t n = Bytes<type>(m->count, (per));  \
    if (n) std::memcpy(p, m->name, n);           \
    p += n;                                      \
  }
  KV_MODEL_ARRAYS(KV_SAVE_)
#undef KV_SAVE_
  if (filename) {
    FILE* f = std::fopen(filename, "wb");
    if (!f || std::fwrite(out, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
      kvu_warning("kv_saveModel: could not write %s", filename);
    }
    if (f) std::fclose(f);
  }
  if (own) kvu_free(out);
}

KV_API kvModel* kv_loadModelBuffer(const void* buffer, int nbuffer, char* error, int nerror) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  if (!in || nbuffer < static_cast<int>(sizeof(kMagic) + kFixedBytes) ||
      std::memcmp(in, kMagic, sizeof(kMagic)) != 0) {
    SetError(error, nerror, "not a saved model (bad header)");
    return nullptr;
  }
  // A sizing header: just the fixed part is read in, so its array pointers stay null.
  kvModel header;
  std::memset(&header, 0, sizeof(header));
  std::memcpy(&header, in + sizeof(kMagic), kFixedBytes);
  // The counts come from the buffer, so they are bounded before ArrayBytes uses them.
  if (!CountsValid(&header, error, nerror)) return nullptr;
  size_t expected = sizeof(kMagic) + kFixedBytes + ArrayBytes(&header);
  // The length must match exactly. This is what keeps the array copies below from reading past the
  // end of the buffer, whose size they do not check again.
  if (expected != static_cast<size_t>(nbuffer)) {
    SetError(error, nerror, "saved model has %d bytes, its sizes need %zu", nbuffer, expected);
    return nullptr;
  }
  kvModel* m = AllocModel(&header, error, nerror);
  if (!m) return nullptr;
  std::memcpy(&m->opt, &header.opt, kFixedBytes - kCountsBytes);
  const unsigned char* p = in + sizeof(kMagic) + kFixedBytes;
#define KV_LOAD_(type, name, count, per)          \
  {                                               \
    size_t n = Bytes<type>(m->count, (per));   \
    if (n) std::memcpy(m->name, p, n);            \
    p += n;                                       \
  }
  KV_MODEL_ARRAYS(KV_LOAD_)
#undef KV_LOAD_
  if (kv_validateModel(m, error, nerror) != 0) {
    // A matching length says nothing about the values inside the arrays, so the filled model is
    // validated and dropped on failure.
    kv_deleteModel(m);
    return nullptr;
  }
  return m;
}

}  // extern "C"
