/* The table of kvModel's arrays: X(type, name, count, per).
   Array `name` holds m->count * (per) elements of `type`; `per` may read the model through `m`.
   The table builds the struct members and drives allocation, copying and saving, so the three
   can never disagree. */
#ifndef KINEVO_KV_MODEL_ARRAYS_H_
#define KINEVO_KV_MODEL_ARRAYS_H_

/* Applies the macro passed as X to every row, in order, so one list serves any per-array job.
   `count` is a bare kvModel member name, for use as `m->count`, while `per` is an expression that
   may need a kvModel pointer named `m` in scope: 3 joints give jnt_range 3 * 2 = 6 elements. Set
   the counts before evaluating lengths; a zero in either factor means no elements. Parenthesise
   `per` when using it. Names such as kvNGAIN must be defined where the table is expanded.
   Continued lines need a final backslash and block comments, since a `//` would swallow the
   remaining rows. */
#define KV_MODEL_ARRAYS(X)                                                 \
  /* default pose */                                                       \
  X(kvtNum, qpos0, nq, 1)                                                  \
  X(kvtNum, qpos_spring, nq, 1)                                            \
  /* bodies */                                                             \
  X(int, body_parentid, nbody, 1)                                          \
  X(int, body_rootid, nbody, 1)                                            \
  X(int, body_weldid, nbody, 1)                                            \
  X(int, body_mocapid, nbody, 1)                                           \
  X(int, body_jntnum, nbody, 1)                                            \
  X(int, body_jntadr, nbody, 1)                                            \
  X(int, body_dofnum, nbody, 1)                                            \
  X(int, body_dofadr, nbody, 1)                                            \
  X(int, body_treeid, nbody, 1)                                            \
  X(int, body_geomnum, nbody, 1)                                           \
  X(int, body_geomadr, nbody, 1)                                           \
  X(kvtNum, body_pos, nbody, 3)                                            \
  X(kvtNum, body_quat, nbody, 4)                                           \
  X(kvtNum, body_ipos, nbody, 3)                                           \
  X(kvtNum, body_iquat, nbody, 4)                                          \
  X(kvtNum, body_mass, nbody, 1)                                           \
  X(kvtNum, body_subtreemass, nbody, 1)                                    \
  X(kvtNum, body_inertia, nbody, 3)                                        \
  X(kvtNum, body_user, nbody, m->nuser_body)                               \
  /* joints */                                                             \
  X(int, jnt_type, njnt, 1)                                                \
  X(int, jnt_qposadr, njnt, 1)                                             \
  X(int, jnt_dofadr, njnt, 1)                                              \
  X(int, jnt_bodyid, njnt, 1)                                              \
  X(int, jnt_group, njnt, 1)                                               \
  X(kvtByte, jnt_limited, njnt, 1)                                         \
  X(kvtNum, jnt_pos, njnt, 3)                                              \
  X(kvtNum, jnt_axis, njnt, 3)                                             \
  X(kvtNum, jnt_stiffness, njnt, 1)                                        \
  X(kvtNum, jnt_range, njnt, 2)                                            \
  X(kvtNum, jnt_user, njnt, m->nuser_jnt)                                  \
  /* degrees of freedom */                                                 \
  X(int, dof_bodyid, nv, 1)                                                \
  X(int, dof_jntid, nv, 1)                                                 \
  X(int, dof_parentid, nv, 1)                                              \
  X(int, dof_treeid, nv, 1)                                                \
  X(kvtNum, dof_damping, nv, 1)                                            \
  X(kvtNum, dof_armature, nv, 1)                                           \
  /* kinematic trees */                                                    \
  X(int, tree_bodyadr, ntree, 1)                                           \
  X(int, tree_bodynum, ntree, 1)                                           \
  X(int, tree_dofadr, ntree, 1)                                            \
  X(int, tree_dofnum, ntree, 1)                                            \
  X(int, tree_sleep_policy, ntree, 1)                                      \
  /* geoms */                                                              \
  X(int, geom_type, ngeom, 1)                                              \
  X(int, geom_contype, ngeom, 1)                                           \
  X(int, geom_conaffinity, ngeom, 1)                                       \
  X(int, geom_bodyid, ngeom, 1)                                            \
  X(int, geom_dataid, ngeom, 1)                                            \
  X(int, geom_matid, ngeom, 1)                                             \
  X(int, geom_group, ngeom, 1)                                             \
  X(kvtByte, geom_castshadow, ngeom, 1)                                    \
  X(kvtNum, geom_size, ngeom, 3)                                           \
  X(kvtNum, geom_rbound, ngeom, 1)                                         \
  X(kvtNum, geom_pos, ngeom, 3)                                            \
  X(kvtNum, geom_quat, ngeom, 4)                                           \
  X(float, geom_rgba, ngeom, 4)                                            \
  X(kvtNum, geom_user, ngeom, m->nuser_geom)                               \
  /* sites */                                                              \
  X(int, site_type, nsite, 1)                                              \
  X(int, site_bodyid, nsite, 1)                                            \
  X(int, site_matid, nsite, 1)                                             \
  X(int, site_dataid, nsite, 1)                                            \
  X(int, site_group, nsite, 1)                                             \
  X(kvtNum, site_size, nsite, 3)                                           \
  X(kvtNum, site_pos, nsite, 3)                                            \
  X(kvtNum, site_quat, nsite, 4)                                           \
  X(float, site_rgba, nsite, 4)                                            \
  X(kvtNum, site_user, nsite, m->nuser_site)                               \
  /* cameras */                                                            \
  X(int, cam_mode, ncam, 1)                                                \
  X(int, cam_bodyid, ncam, 1)                                              \
  X(int, cam_targetbodyid, ncam, 1)                                        \
  X(int, cam_orthographic, ncam, 1)                                        \
  X(kvtNum, cam_pos, ncam, 3)                                              \
  X(kvtNum, cam_quat, ncam, 4)                                             \
  X(kvtNum, cam_fovy, ncam, 1)                                             \
  X(kvtNum, cam_ipd, ncam, 1)                                              \
  X(kvtNum, cam_user, ncam, m->nuser_cam)                                  \
  /* lights */                                                             \
  X(int, light_mode, nlight, 1)                                            \
  X(int, light_bodyid, nlight, 1)                                          \
  X(int, light_type, nlight, 1)                                            \
  X(int, light_texid, nlight, 1)                                           \
  X(kvtByte, light_castshadow, nlight, 1)                                  \
  X(kvtByte, light_active, nlight, 1)                                      \
  X(kvtNum, light_pos, nlight, 3)                                          \
  X(kvtNum, light_dir, nlight, 3)                                          \
  X(float, light_bulbradius, nlight, 1)                                    \
  X(float, light_intensity, nlight, 1)                                     \
  X(float, light_range, nlight, 1)                                         \
  X(float, light_cutoff, nlight, 1)                                        \
  X(float, light_exponent, nlight, 1)                                      \
  X(float, light_attenuation, nlight, 3)                                   \
  X(float, light_ambient, nlight, 3)                                       \
  X(float, light_diffuse, nlight, 3)                                       \
  X(float, light_specular, nlight, 3)                                      \
  /* meshes */                                                             \
  X(int, mesh_vertadr, nmesh, 1)                                           \
  X(int, mesh_vertnum, nmesh, 1)                                           \
  X(int, mesh_normaladr, nmesh, 1)                                         \
  X(int, mesh_normalnum, nmesh, 1)                                         \
  X(int, mesh_texcoordadr, nmesh, 1)                                       \
  X(int, mesh_texcoordnum, nmesh, 1)                                       \
  X(int, mesh_faceadr, nmesh, 1)                                           \
  X(int, mesh_facenum, nmesh, 1)                                           \
  X(int, mesh_graphadr, nmesh, 1)                                          \
  X(kvtNum, mesh_pos, nmesh, 3)                                            \
  X(kvtNum, mesh_quat, nmesh, 4)                                           \
  X(float, mesh_vert, nmeshvert, 3)                                        \
  X(float, mesh_normal, nmeshnormal, 3)                                    \
  X(float, mesh_texcoord, nmeshtexcoord, 2)                                \
  X(int, mesh_face, nmeshface, 3)                                          \
  X(int, mesh_facenormal, nmeshface, 3)                                    \
  X(int, mesh_facetexcoord, nmeshface, 3)                                  \
  X(int, mesh_graph, nmeshgraph, 1)                                        \
  /* height fields */                                                      \
  X(kvtNum, hfield_size, nhfield, 4)                                       \
  X(int, hfield_nrow, nhfield, 1)                                          \
  X(int, hfield_ncol, nhfield, 1)                                          \
  X(int, hfield_adr, nhfield, 1)                                           \
  X(float, hfield_data, nhfielddata, 1)                                    \
  /* textures; tex_adr is -1 when the pixels are not held */               \
  X(int, tex_type, ntex, 1)                                                \
  X(int, tex_colorspace, ntex, 1)                                          \
  X(int, tex_height, ntex, 1)                                              \
  X(int, tex_width, ntex, 1)                                               \
  X(int, tex_nchannel, ntex, 1)                                            \
  X(kvtSize, tex_adr, ntex, 1)                                             \
  X(int, tex_pathadr, ntex, 1)                                             \
  X(int, tex_altpathadr, ntex, 1)                                          \
  X(kvtByte, tex_data, ntexdata, 1)                                        \
  /* materials */                                                          \
  X(int, mat_texid, nmat, kvNTEXROLE)                                      \
  X(kvtByte, mat_texuniform, nmat, 1)                                      \
  X(float, mat_texrepeat, nmat, 2)                                         \
  X(float, mat_emission, nmat, 1)                                          \
  X(float, mat_specular, nmat, 1)                                          \
  X(float, mat_shininess, nmat, 1)                                         \
  X(float, mat_reflectance, nmat, 1)                                       \
  X(float, mat_metallic, nmat, 1)                                          \
  X(float, mat_roughness, nmat, 1)                                         \
  X(float, mat_rgba, nmat, 4)                                              \
  /* flexes */                                                             \
  X(int, flex_dim, nflex, 1)                                               \
  X(int, flex_group, nflex, 1)                                             \
  X(int, flex_matid, nflex, 1)                                             \
  X(int, flex_interp, nflex, 1)                                            \
  X(int, flex_nodeadr, nflex, 1)                                           \
  X(int, flex_nodenum, nflex, 1)                                           \
  X(int, flex_vertadr, nflex, 1)                                           \
  X(int, flex_vertnum, nflex, 1)                                           \
  X(int, flex_edgeadr, nflex, 1)                                           \
  X(int, flex_edgenum, nflex, 1)                                           \
  X(int, flex_elemadr, nflex, 1)                                           \
  X(int, flex_elemnum, nflex, 1)                                           \
  X(int, flex_elemdataadr, nflex, 1)                                       \
  X(int, flex_shelladr, nflex, 1)                                          \
  X(int, flex_shellnum, nflex, 1)                                          \
  X(int, flex_texcoordadr, nflex, 1)                                       \
  X(kvtByte, flex_rigid, nflex, 1)                                         \
  X(kvtByte, flex_flatskin, nflex, 1)                                      \
  X(kvtNum, flex_radius, nflex, 1)                                         \
  X(kvtNum, flex_size, nflex, 3)                                           \
  X(kvtNum, flex_rodsize, nflex, 2)                                        \
  X(float, flex_rgba, nflex, 4)                                            \
  X(int, flex_nodebodyid, nflexnode, 1)                                    \
  X(int, flex_vertbodyid, nflexvert, 1)                                    \
  X(int, flex_edge, nflexedge, 2)                                          \
  X(int, flex_elem, nflexelemdata, 1)                                      \
  X(int, flex_elemtexcoord, nflexelemdata, 1)                              \
  X(int, flex_elemmatid, nflexelem, 1)                                     \
  X(int, flex_shell, nflexshelldata, 1)                                    \
  X(float, flex_texcoord, nflextexcoord, 2)                                \
  /* skins */                                                              \
  X(int, skin_matid, nskin, 1)                                             \
  X(int, skin_group, nskin, 1)                                             \
  X(float, skin_rgba, nskin, 4)                                            \
  X(float, skin_inflate, nskin, 1)                                         \
  X(int, skin_vertadr, nskin, 1)                                           \
  X(int, skin_vertnum, nskin, 1)                                           \
  X(int, skin_texcoordadr, nskin, 1)                                       \
  X(int, skin_faceadr, nskin, 1)                                           \
  X(int, skin_facenum, nskin, 1)                                           \
  X(int, skin_boneadr, nskin, 1)                                           \
  X(int, skin_bonenum, nskin, 1)                                           \
  X(float, skin_vert, nskinvert, 3)                                        \
  X(float, skin_texcoord, nskintexvert, 2)                                 \
  X(int, skin_face, nskinface, 3)                                          \
  X(int, skin_bonevertadr, nskinbone, 1)                                   \
  X(int, skin_bonevertnum, nskinbone, 1)                                   \
  X(float, skin_bonebindpos, nskinbone, 3)                                 \
  X(float, skin_bonebindquat, nskinbone, 4)                                \
  X(int, skin_bonebodyid, nskinbone, 1)                                    \
  X(int, skin_bonevertid, nskinbonevert, 1)                                \
  X(float, skin_bonevertweight, nskinbonevert, 1)                          \
  /* equality constraints */                                               \
  X(int, eq_type, neq, 1)                                                  \
  X(int, eq_obj1id, neq, 1)                                                \
  X(int, eq_obj2id, neq, 1)                                                \
  X(kvtByte, eq_active0, neq, 1)                                           \
  /* tendons and their wrap objects */                                     \
  X(int, tendon_adr, ntendon, 1)                                           \
  X(int, tendon_num, ntendon, 1)                                           \
  X(int, tendon_matid, ntendon, 1)                                         \
  X(int, tendon_group, ntendon, 1)                                         \
  X(kvtNum, tendon_width, ntendon, 1)                                      \
  X(float, tendon_rgba, ntendon, 4)                                        \
  X(int, wrap_type, nwrap, 1)                                              \
  X(int, wrap_objid, nwrap, 1)                                             \
  /* actuators; actuator i reads ctrl[ctrladr .. ctrladr+ctrlnum) */       \
  X(int, actuator_trntype, nactuator, 1)                                   \
  X(int, actuator_dyntype, nactuator, 1)                                   \
  X(int, actuator_gaintype, nactuator, 1)                                  \
  X(int, actuator_biastype, nactuator, 1)                                  \
  X(int, actuator_trnid, nactuator, 2)                                     \
  X(int, actuator_group, nactuator, 1)                                     \
  X(int, actuator_ctrladr, nactuator, 1)                                   \
  X(int, actuator_ctrlnum, nactuator, 1)                                   \
  X(int, actuator_actadr, nactuator, 1)                                    \
  X(int, actuator_actnum, nactuator, 1)                                    \
  X(kvtByte, actuator_ctrllimited, nactuator, 1)                           \
  X(kvtByte, actuator_forcelimited, nactuator, 1)                          \
  X(kvtNum, actuator_ctrlrange, nactuator, 2)                              \
  X(kvtNum, actuator_forcerange, nactuator, 2)                             \
  X(kvtNum, actuator_gear, nactuator, 6)                                   \
  X(kvtNum, actuator_cranklength, nactuator, 1)                            \
  X(kvtNum, actuator_dynprm, nactuator, kvNGAIN)                           \
  X(kvtNum, actuator_gainprm, nactuator, kvNGAIN)                          \
  X(kvtNum, actuator_biasprm, nactuator, kvNGAIN)                          \
  X(kvtNum, actuator_user, nactuator, m->nuser_actuator)                   \
  /* sensors */                                                            \
  X(int, sensor_type, nsensor, 1)                                          \
  X(int, sensor_objtype, nsensor, 1)                                       \
  X(int, sensor_objid, nsensor, 1)                                         \
  X(int, sensor_dim, nsensor, 1)                                           \
  X(int, sensor_adr, nsensor, 1)                                           \
  X(kvtNum, sensor_cutoff, nsensor, 1)                                     \
  X(kvtNum, sensor_noise, nsensor, 1)                                      \
  X(kvtNum, sensor_user, nsensor, m->nuser_sensor)                         \
  /* custom numeric and text elements */                                   \
  X(int, numeric_adr, nnumeric, 1)                                         \
  X(int, numeric_size, nnumeric, 1)                                        \
  X(kvtNum, numeric_data, nnumericdata, 1)                                 \
  X(int, text_adr, ntext, 1)                                               \
  X(int, text_size, ntext, 1)                                              \
  X(char, text_data, ntextdata, 1)                                         \
  /* keyframes */                                                          \
  X(kvtNum, key_time, nkey, 1)                                             \
  X(kvtNum, key_qpos, nkey, m->nq)                                         \
  X(kvtNum, key_qvel, nkey, m->nv)                                         \
  X(kvtNum, key_act, nkey, m->na)                                          \
  X(kvtNum, key_mpos, nkey, 3 * m->nmocap)                                 \
  X(kvtNum, key_mquat, nkey, 4 * m->nmocap)                                \
  X(kvtNum, key_ctrl, nkey, m->nu)                                         \
  /* names: offsets into `names` of NUL-terminated texts ("" = unnamed) */ \
  X(int, name_bodyadr, nbody, 1)                                           \
  X(int, name_jntadr, njnt, 1)                                             \
  X(int, name_geomadr, ngeom, 1)                                           \
  X(int, name_siteadr, nsite, 1)                                           \
  X(int, name_camadr, ncam, 1)                                             \
  X(int, name_lightadr, nlight, 1)                                         \
  X(int, name_flexadr, nflex, 1)                                           \
  X(int, name_meshadr, nmesh, 1)                                           \
  X(int, name_skinadr, nskin, 1)                                           \
  X(int, name_hfieldadr, nhfield, 1)                                       \
  X(int, name_texadr, ntex, 1)                                             \
  X(int, name_matadr, nmat, 1)                                             \
  X(int, name_eqadr, neq, 1)                                               \
  X(int, name_tendonadr, ntendon, 1)                                       \
  X(int, name_actuatoradr, nactuator, 1)                                   \
  X(int, name_sensoradr, nsensor, 1)                                       \
  X(int, name_numericadr, nnumeric, 1)                                     \
  X(int, name_textadr, ntext, 1)                                           \
  X(int, name_keyadr, nkey, 1)                                             \
  X(char, names, nnames, 1)                                                \
  X(char, paths, npaths, 1)                                                \
  X(char, modeldir, nmodeldir, 1)

#endif
