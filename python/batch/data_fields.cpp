/*
 * Tells which element type a named data field has and how many elements it takes for a given
 * model. The table kFields ties each name to a type, a kvModel count and a multiplier, and
 * LookupDataField finds the row and multiplies the last two. Nothing is cached, so the answer
 * follows the counts of the model passed in.
 */
#include "python/batch/data_fields.h"

#include <iterator>

namespace kinevo::python {
namespace {

using Count = int kvModel::*;

// The count is a pointer to a member of kvModel rather than a number, so one constant table serves
// every model: a row says which count to read, and the model is supplied at lookup. The xpos row
// reads nbody and takes 3 elements for each, while the energy row has no count and is 2 for any
// model.
struct FieldEntry {
  const char* name;
  FieldType type;
  Count count;  // null: a fixed size
  int per;      // elements per unit of the count, or the fixed size
};

// Short names that keep each table row on one line.
constexpr FieldType F64 = FieldType::kFloat64;
constexpr FieldType I32 = FieldType::kInt32;
constexpr FieldType U64 = FieldType::kUInt64;
constexpr FieldType BOOL = FieldType::kBool;

// Row order does not change a result, as long as names stay unique: the search stops at the first
// match, so a repeated name would hide its later row. Nothing here compares a type or multiplier
// with the engine's own arrays, so a new row must take both from there. A multiplier of 1 can also
// mean that the count is already a total, as with nM for qLD. The nplugin row describes a single
// int of the data, whereas &kvModel::nplugin sizes the plugin and plugin_data rows.
constexpr FieldEntry kFields[] = {
    {"qpos", F64, &kvModel::nq, 1},
    // degrees of freedom
    {"qvel", F64, &kvModel::nv, 1},
    {"qacc", F64, &kvModel::nv, 1},
    {"qacc_warmstart", F64, &kvModel::nv, 1},
    {"qfrc_applied", F64, &kvModel::nv, 1},
    {"qLDiagInv", F64, &kvModel::nv, 1},
    {"qHDiagInv", F64, &kvModel::nv, 1},
    {"qfrc_bias", F64, &kvModel::nv, 1},
    {"qfrc_spring", F64, &kvModel::nv, 1},
    {"qfrc_damper", F64, &kvModel::nv, 1},
    {"qfrc_gravcomp", F64, &kvModel::nv, 1},
    {"qfrc_fluid", F64, &kvModel::nv, 1},
    {"qfrc_adhesion", F64, &kvModel::nv, 1},
    {"qfrc_passive", F64, &kvModel::nv, 1},
    {"qfrc_actuator", F64, &kvModel::nv, 1},
    {"qfrc_smooth", F64, &kvModel::nv, 1},
    {"qacc_smooth", F64, &kvModel::nv, 1},
    {"qfrc_constraint", F64, &kvModel::nv, 1},
    {"qfrc_inverse", F64, &kvModel::nv, 1},
    {"cdof", F64, &kvModel::nv, 6},
    {"cdof_dot", F64, &kvModel::nv, 6},
    {"dof_awake_ind", I32, &kvModel::nv, 1},
    // controls, activations, actuators
    {"ctrl", F64, &kvModel::nu, 1},
    {"act", F64, &kvModel::na, 1},
    {"act_dot", F64, &kvModel::na, 1},
    {"actuator_length", F64, &kvModel::nactuator, 1},
    {"actuator_velocity", F64, &kvModel::nactuator, 1},
    {"actuator_force", F64, &kvModel::nactuator, 1},
    {"moment_rownnz", I32, &kvModel::nactuator, 1},
    {"moment_rowadr", I32, &kvModel::nactuator, 1},
    {"moment_colind", I32, &kvModel::nJmom, 1},
    {"actuator_moment", F64, &kvModel::nJmom, 1},
    // bodies
    {"xpos", F64, &kvModel::nbody, 3},
    {"xipos", F64, &kvModel::nbody, 3},
    {"subtree_com", F64, &kvModel::nbody, 3},
    {"subtree_linvel", F64, &kvModel::nbody, 3},
    {"subtree_angmom", F64, &kvModel::nbody, 3},
    {"xquat", F64, &kvModel::nbody, 4},
    {"xiquat", F64, &kvModel::nbody, 4},
    {"xmat", F64, &kvModel::nbody, 9},
    {"ximat", F64, &kvModel::nbody, 9},
    {"xfrc_applied", F64, &kvModel::nbody, 6},
    {"cvel", F64, &kvModel::nbody, 6},
    {"cacc", F64, &kvModel::nbody, 6},
    {"cfrc_int", F64, &kvModel::nbody, 6},
    {"cfrc_ext", F64, &kvModel::nbody, 6},
    {"cinert", F64, &kvModel::nbody, 10},
    {"crb", F64, &kvModel::nbody, 10},
    {"body_awake", I32, &kvModel::nbody, 1},
    {"body_awake_ind", I32, &kvModel::nbody, 1},
    {"parent_awake_ind", I32, &kvModel::nbody, 1},
    {"mocap_pos", F64, &kvModel::nmocap, 3},
    {"mocap_quat", F64, &kvModel::nmocap, 4},
    // joints, trees, bounding volumes
    {"xanchor", F64, &kvModel::njnt, 3},
    {"xaxis", F64, &kvModel::njnt, 3},
    {"tree_asleep", I32, &kvModel::ntree, 1},
    {"tree_awake", I32, &kvModel::ntree, 1},
    {"bvh_active", BOOL, &kvModel::nbvh, 1},
    {"bvh_aabb_dyn", F64, &kvModel::nbvhdynamic, 6},
    // matrices
    {"M", F64, &kvModel::nM, 1},
    {"qLD", F64, &kvModel::nM, 1},
    {"qH", F64, &kvModel::nM, 1},
    {"qDeriv", F64, &kvModel::nD, 1},
    {"qLU", F64, &kvModel::nD, 1},
    // geoms, sites, cameras, lights
    {"geom_xpos", F64, &kvModel::ngeom, 3},
    {"geom_xquat", F64, &kvModel::ngeom, 4},
    {"geom_xmat", F64, &kvModel::ngeom, 9},
    {"site_xpos", F64, &kvModel::nsite, 3},
    {"site_xquat", F64, &kvModel::nsite, 4},
    {"site_xmat", F64, &kvModel::nsite, 9},
    {"cam_xpos", F64, &kvModel::ncam, 3},
    {"cam_xmat", F64, &kvModel::ncam, 9},
    {"light_xpos", F64, &kvModel::nlight, 3},
    {"light_xdir", F64, &kvModel::nlight, 3},
    // flexes
    {"flex_hessian_valid", BOOL, &kvModel::nflex, 1},
    {"flexvert_xpos", F64, &kvModel::nflexvert, 3},
    {"flexvert_hessian", F64, &kvModel::nflexvert, 6},
    {"flexvert_lambda", F64, &kvModel::nflexvert, 1},
    {"flexvert_conage", I32, &kvModel::nflexvert, 1},
    {"flexedge_hessian", F64, &kvModel::nflexedge, 9},
    {"flexedge_length", F64, &kvModel::nflexedge, 1},
    {"flexedge_velocity", F64, &kvModel::nflexedge, 1},
    {"flexelem_aabb", F64, &kvModel::nflexelem, 6},
    {"flexelem_krot", F64, &kvModel::nflexelemkrot, 1},
    {"flexedge_J", F64, &kvModel::nflexedgeJ, 1},
    // equalities, tendons, wraps
    {"eq_active", BOOL, &kvModel::neq, 1},
    {"ten_wrapadr", I32, &kvModel::ntendon, 1},
    {"ten_wrapnum", I32, &kvModel::ntendon, 1},
    {"ten_length", F64, &kvModel::ntendon, 1},
    {"ten_velocity", F64, &kvModel::ntendon, 1},
    {"ten_J", F64, &kvModel::nJten, 1},
    {"wrap_obj", I32, &kvModel::nwrap, 2},
    {"wrap_xpos", F64, &kvModel::nwrap, 6},
    // plugins and user arrays
    {"plugin", I32, &kvModel::nplugin, 1},
    {"plugin_data", U64, &kvModel::nplugin, 1},
    {"plastic", F64, &kvModel::nplastic, 1},
    {"userdata", F64, &kvModel::nuserdata, 1},
    {"sensordata", F64, &kvModel::nsensordata, 1},
    {"plugin_state", F64, &kvModel::npluginstate, 1},
    {"history", F64, &kvModel::nhistory, 1},
    // fixed sizes
    {"solver_niter", I32, nullptr, 20},
    {"solver_nnz", I32, nullptr, 20},
    {"solver_fwdinv", F64, nullptr, 2},
    {"energy", F64, nullptr, 2},
    {"nplugin", I32, nullptr, 1},
    {"maxuse_con", I32, nullptr, 1},
    {"maxuse_efc", I32, nullptr, 1},
    {"ncon", I32, nullptr, 1},
    {"ne", I32, nullptr, 1},
    {"nf", I32, nullptr, 1},
    {"nl", I32, nullptr, 1},
    {"nefc", I32, nullptr, 1},
    {"nJ", I32, nullptr, 1},
    {"efm_active", I32, nullptr, 1},
    {"nefmK", I32, nullptr, 1},
    {"nefmcon", I32, nullptr, 1},
    {"nefmT", I32, nullptr, 1},
    {"nefmA", I32, nullptr, 1},
    {"nefmdof", I32, nullptr, 1},
    {"nefmL", I32, nullptr, 1},
    {"nY", I32, nullptr, 1},
    {"nA", I32, nullptr, 1},
    {"nisland", I32, nullptr, 1},
    {"nidof", I32, nullptr, 1},
    {"ntree_awake", I32, nullptr, 1},
    {"nbody_awake", I32, nullptr, 1},
    {"nparent_awake", I32, nullptr, 1},
    {"nv_awake", I32, nullptr, 1},
};

// Adding or dropping a row stops the build until this number is changed too. Only rows are
// counted, so a misspelt or repeated name still compiles.
static_assert(std::size(kFields) == 128, "the rollout's data-field table has 128 names");

}  // namespace

// Scans the rows in order, at most 128 comparisons. The model is read only when the matching row
// has a count, so `m` must be valid for those fields.
std::optional<FieldLayout> LookupDataField(const kvModel* m, std::string_view name) {
  for (const FieldEntry& field : kFields) {
    // Compares length and characters, so a prefix such as "xpo" does not match "xpos".
    if (name == field.name) {
      // A fixed-size field counts as one unit, so the product below serves both kinds: xmat with 5
      // bodies gives 5 * 9 = 45, and solver_niter gives 1 * 20 = 20. The 64-bit type also keeps
      // the product from being computed in int.
      const std::int64_t units = field.count != nullptr ? m->*field.count : 1;
      return FieldLayout{field.type, units * field.per};
    }
  }
  // An unknown name differs from a known field that is empty for this model: mocap_pos with nmocap
  // 0 returns a layout of 0 elements.
  return std::nullopt;
}

}  // namespace kinevo::python
