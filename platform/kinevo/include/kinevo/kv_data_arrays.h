/* The table of kvData's arrays: X(type, name, count, per).
   Array `name` holds m->count * (per) elements of `type`, where m is the model the data was made
   for. The table builds the struct members and drives allocation, copying and the batch rollout's
   field lookup. */
#ifndef KINEVO_KV_DATA_ARRAYS_H_
#define KINEVO_KV_DATA_ARRAYS_H_

/* Generates code from one list: a user defines a four-argument macro, passes it as X, and gets one
   expansion per row, in row order. kv_data.h uses only type and name, so adding, moving or
   retyping a row changes kvData's layout and everything built against it must be recompiled. The
   count is a bare model member name and per a plain multiplier: with nbody 3, xfrc_applied has 18
   elements and xmat 27. Element types differ, so byte sizes need sizeof(type). Notes between rows
   must be block comments, since the backslashes join all rows into one line. */
#define KV_DATA_ARRAYS(X)                                           \
  /* state */                                                       \
  X(kvtNum, qpos, nq, 1)                                            \
  X(kvtNum, qvel, nv, 1)                                            \
  X(kvtNum, act, na, 1)                                             \
  X(kvtNum, qacc_warmstart, nv, 1)                                  \
  X(kvtNum, plugin_state, npluginstate, 1)                          \
  X(kvtNum, plastic, nplastic, 1)                                   \
  X(kvtNum, history, nhistory, 1)                                   \
  /* inputs */                                                      \
  X(kvtNum, ctrl, nu, 1)                                            \
  X(kvtNum, qfrc_applied, nv, 1)                                    \
  X(kvtNum, xfrc_applied, nbody, 6)                                 \
  X(kvtByte, eq_active, neq, 1)                                     \
  X(kvtNum, mocap_pos, nmocap, 3)                                   \
  X(kvtNum, mocap_quat, nmocap, 4)                                  \
  X(kvtNum, userdata, nuserdata, 1)                                 \
  /* dynamics */                                                    \
  X(kvtNum, qacc, nv, 1)                                            \
  X(kvtNum, act_dot, na, 1)                                         \
  X(kvtNum, sensordata, nsensordata, 1)                             \
  X(int, plugin, nplugin, 1)                                        \
  X(uint64_t, plugin_data, nplugin, 1)                              \
  /* position-dependent */                                          \
  X(kvtNum, xpos, nbody, 3)                                         \
  X(kvtNum, xquat, nbody, 4)                                        \
  X(kvtNum, xmat, nbody, 9)                                         \
  X(kvtNum, xipos, nbody, 3)                                        \
  X(kvtNum, xiquat, nbody, 4)                                       \
  X(kvtNum, ximat, nbody, 9)                                        \
  X(kvtNum, xanchor, njnt, 3)                                       \
  X(kvtNum, xaxis, njnt, 3)                                         \
  X(kvtNum, geom_xpos, ngeom, 3)                                    \
  X(kvtNum, geom_xquat, ngeom, 4)                                   \
  X(kvtNum, geom_xmat, ngeom, 9)                                    \
  X(kvtNum, site_xpos, nsite, 3)                                    \
  X(kvtNum, site_xquat, nsite, 4)                                   \
  X(kvtNum, site_xmat, nsite, 9)                                    \
  X(kvtNum, cam_xpos, ncam, 3)                                      \
  X(kvtNum, cam_xmat, ncam, 9)                                      \
  X(kvtNum, light_xpos, nlight, 3)                                  \
  X(kvtNum, light_xdir, nlight, 3)                                  \
  X(kvtNum, subtree_com, nbody, 3)                                  \
  X(kvtNum, cdof, nv, 6)                                            \
  X(kvtNum, cinert, nbody, 10)                                      \
  X(kvtNum, flexvert_xpos, nflexvert, 3)                            \
  X(kvtNum, flexelem_aabb, nflexelem, 6)                            \
  X(kvtNum, flexedge_J, nflexedgeJ, 1)                              \
  X(kvtNum, flexedge_length, nflexedge, 1)                          \
  X(kvtNum, flexvert_hessian, nflexvert, 6)                         \
  X(kvtNum, flexvert_lambda, nflexvert, 1)                          \
  X(int, flexvert_conage, nflexvert, 1)                             \
  X(kvtNum, flexedge_hessian, nflexedge, 9)                         \
  X(kvtNum, flexelem_krot, nflexelemkrot, 1)                        \
  X(kvtByte, flex_hessian_valid, nflex, 1)                          \
  X(int, ten_wrapadr, ntendon, 1)                                   \
  X(int, ten_wrapnum, ntendon, 1)                                   \
  X(int, ten_efcadr, ntendon, 1)                                    \
  X(kvtNum, ten_J, nJten, 1)                                        \
  X(kvtNum, ten_length, ntendon, 1)                                 \
  X(int, wrap_obj, nwrap, 2)                                        \
  X(kvtNum, wrap_xpos, nwrap, 6)                                    \
  X(kvtNum, actuator_length, nactuator, 1)                          \
  X(int, moment_rownnz, nactuator, 1)                               \
  X(int, moment_rowadr, nactuator, 1)                               \
  X(int, moment_colind, nJmom, 1)                                   \
  X(kvtNum, actuator_moment, nJmom, 1)                              \
  X(kvtNum, crb, nbody, 10)                                         \
  X(kvtNum, M, nM, 1)                                               \
  X(kvtNum, qLD, nM, 1)                                             \
  X(kvtNum, qLDiagInv, nv, 1)                                       \
  X(kvtByte, bvh_active, nbvh, 1)                                   \
  X(kvtNum, bvh_aabb_dyn, nbvhdynamic, 6)                           \
  /* sleeping and islands */                                        \
  X(int, tree_asleep, ntree, 1)                                     \
  X(int, tree_awake, ntree, 1)                                      \
  X(int, body_awake, nbody, 1)                                      \
  X(int, body_awake_ind, nbody, 1)                                  \
  X(int, parent_awake_ind, nbody, 1)                                \
  X(int, dof_awake_ind, nv, 1)                                      \
  X(int, dof_island, nv, 1)                                         \
  X(int, island_dofadr, nv, 1)                                      \
  /* velocity-dependent */                                          \
  X(kvtNum, flexedge_velocity, nflexedge, 1)                        \
  X(kvtNum, ten_velocity, ntendon, 1)                               \
  X(kvtNum, actuator_velocity, nactuator, 1)                        \
  X(kvtNum, cvel, nbody, 6)                                         \
  X(kvtNum, cdof_dot, nv, 6)                                        \
  X(kvtNum, qfrc_bias, nv, 1)                                       \
  X(kvtNum, qfrc_spring, nv, 1)                                     \
  X(kvtNum, qfrc_damper, nv, 1)                                     \
  X(kvtNum, qfrc_gravcomp, nv, 1)                                   \
  X(kvtNum, qfrc_fluid, nv, 1)                                      \
  X(kvtNum, qfrc_adhesion, nv, 1)                                   \
  X(kvtNum, qfrc_passive, nv, 1)                                    \
  X(kvtNum, subtree_linvel, nbody, 3)                               \
  X(kvtNum, subtree_angmom, nbody, 3)                               \
  X(kvtNum, qH, nM, 1)                                              \
  X(kvtNum, qHDiagInv, nv, 1)                                       \
  X(kvtNum, qDeriv, nD, 1)                                          \
  X(kvtNum, qLU, nD, 1)                                             \
  /* acceleration- and force-dependent */                           \
  X(kvtNum, actuator_force, nactuator, 1)                           \
  X(kvtNum, qfrc_actuator, nv, 1)                                   \
  X(kvtNum, qfrc_smooth, nv, 1)                                     \
  X(kvtNum, qacc_smooth, nv, 1)                                     \
  X(kvtNum, qfrc_constraint, nv, 1)                                 \
  X(kvtNum, qfrc_inverse, nv, 1)                                    \
  X(kvtNum, cacc, nbody, 6)                                         \
  X(kvtNum, cfrc_int, nbody, 6)                                     \
  X(kvtNum, cfrc_ext, nbody, 6)                                     \
  /* constraint rows (capacity njmax; the first nefc are in use) */ \
  X(int, efc_type, njmax, 1)                                        \
  X(int, efc_id, njmax, 1)                                          \
  X(int, efc_island, njmax, 1)                                      \
  X(kvtNum, efc_KBIP, njmax, 4)

#endif
