/* The model: counts, option blocks and per-object arrays (see kv_model_arrays.h). */
#ifndef KINEVO_KV_MODEL_H_
#define KINEVO_KV_MODEL_H_

#include <kinevo/kv_model_arrays.h>
#include <kinevo/kv_types.h>

/* Physics options: 304 bytes. */
struct kvOption_ {
  /* kv_step adds this to the simulation time once per call, so at 0.002 it takes 500 calls to
     advance one unit of time. */
  kvtNum timestep;
  kvtNum impratio;
  kvtNum tolerance;
  kvtNum ls_tolerance;
  kvtNum noslip_tolerance;
  kvtNum ccd_tolerance;
  kvtNum sleep_tolerance;
  kvtNum gravity[3];
  kvtNum wind[3];
  kvtNum magnetic[3];
  kvtNum density;
  kvtNum viscosity;
  kvtNum o_margin;
  kvtNum o_solref[2];
  kvtNum o_solimp[5];
  kvtNum o_friction[5];
  int integrator; /* kvtIntegrator */
  int cone;
  int jacobian;
  int solver;
  int iterations;
  int ls_iterations;
  int noslip_iterations;
  int ccd_iterations;
  /* A bit set, not a number to compare: combine and test the kvtDisableBit values with bitwise
     operators. Zero leaves every feature on, because a set bit switches something off; enableflags
     below works the other way round. */
  int disableflags;    /* kvtDisableBit */
  int enableflags;     /* kvtEnableBit */
  /* Value 5 (binary 101) disables the actuators of groups 0 and 2 and leaves group 1 running. An
     int has 32 bits, so a group number outside 0..31 has no bit here. */
  int disableactuator; /* bit g disables actuators of group g */
  int sdf_initpoints;
  int sdf_iterations;
  /* Makes the count of ints even. Thirteen ints would end at byte 300 and the compiler would pad
     the struct to a multiple of 8 anyway; naming the last four bytes gives them a member that can
     be set and copied like the others. */
  int _reserved;
};
typedef struct kvOption_ kvOption;
/* 31 kvtNum values take 248 bytes and 14 ints take 56, which makes 304. A field added, removed or
   retyped stops the build here, unless the change keeps the total; reordering fields of equal size
   goes unnoticed. */
KV_STATIC_ASSERT(sizeof(kvOption) == 304, "kvOption must be 304 bytes");

/* Visual settings: 632 bytes. */
struct kvVisual_ {
  struct {
    /* Three states, so a plain truth test treats 2 (auto) the same as 1 (on); compare with the
       value where the two must differ. */
    int active; /* 0 off, 1 on, 2 auto */
    float ambient[3];
    float diffuse[3];
    float specular[3];
  } headlight;
  struct {
    int orthographic;
    float fovy;
    float ipd;
    float azimuth;
    float elevation;
    float linewidth;
    float glow;
    float realtime;
    int offwidth;
    int offheight;
    int ellipsoidinertia; /* inertia shape: 0 box, 1 ellipsoid */
    int bvactive;
    /* Part of the fixed size: with these three ints the group holds 15 four-byte fields, 60 bytes.
       A new setting can take one of them over without moving the groups that follow. */
    int _reserved[3];
  } global;
  struct {
    int shadowsize;
    int offsamples;
    int numslices;
    int numstacks;
    int numquads;
  } quality;
  struct {
    float stiffness;
    float stiffnessrot;
    float force;
    float torque;
    float alpha;
    float fogstart;
    float fogend;
    float znear;
    float zfar;
    float haze;
    float shadowclip;
    float shadowscale;
  } map;
  struct {
    float forcewidth;
    float contactwidth;
    float contactheight;
    float connect;
    float com;
    float camera;
    float light;
    float selectpoint;
    float jointlength;
    float jointwidth;
    float actuatorlength;
    float actuatorwidth;
    float framelength;
    float framewidth;
    float constraint;
    float slidercrank;
  } scale;
  struct {
    /* Each colour in this group is four floats, 16 bytes, and the 25 colours together take 400 of
       the struct's 632 bytes. */
    float fog[4];
    float haze[4];
    float force[4];
    float inertia[4];
    float joint[4];
    float actuator[4];
    float actnegative[4];
    float actpositive[4];
    float com[4];
    float camera[4];
    float light[4];
    float selectpoint[4];
    float connect[4];
    float contactpoint[4];
    float contactforce[4];
    float contactfriction[4];
    float contacttorque[4];
    float contactgap[4];
    float rangefinder[4];
    float constraint[4];
    float slidercrank[4];
    float crankbroken[4];
    float frustum[4];
    float bv[4];
    float bvactive[4];
  } rgba;
};
typedef struct kvVisual_ kvVisual;
/* The groups add up as 40 + 60 + 20 + 48 + 64 + 400 bytes. Every field is a four-byte int or
   float, so there is no padding between them, and the sum of the fields is the size of the struct. */
KV_STATIC_ASSERT(sizeof(kvVisual) == 632, "kvVisual must be 632 bytes");

/* Model statistics: 56 bytes. */
struct kvStatistic_ {
  kvtNum meaninertia;
  kvtNum meanmass;
  kvtNum meansize;
  kvtNum extent;
  kvtNum center[3];
};
typedef struct kvStatistic_ kvStatistic;
/* Seven kvtNum values of 8 bytes, with no padding. */
KV_STATIC_ASSERT(sizeof(kvStatistic) == 56, "kvStatistic must be 56 bytes");

/* Holds the counts first, then three blocks stored by value, then one pointer for each row of
   KV_MODEL_ARRAYS. The pointers carry no length: an array is as long as its row says, computed
   from the counts in this same struct. Changing a count on a model that already has its arrays
   therefore makes every array sized by it wrong. A plain struct assignment shares the arrays
   between both models; kv_copyModel makes a deep copy and kv_deleteModel releases a model. */
struct kvModel_ {
  /* sizes */
  int nq; /* position coordinates */
  /* Kept apart from nq, since positions and velocities are counted separately: a keyframe holds nq
     values in key_qpos but nv in key_qvel. The dense matrix from kv_crb has nv * nv entries, so nv
     = 6 gives 36. */
  int nv; /* degrees of freedom */
  /* Not the number of actuators: each one reads actuator_ctrlnum consecutive controls. Two
     actuators that read 1 and 3 controls need nu = 4 while nactuator is 2. Index ctrl through
     actuator_ctrladr, not by actuator id. */
  int nu; /* controls */
  int na; /* activations */
  int nbody;
  int nbvh; /* bounding-volume nodes */
  int nbvhstatic;
  int nbvhdynamic;
  int njnt;
  int ntree; /* kinematic trees */
  int ngeom;
  int nsite;
  int ncam;
  int nlight;
  int nflex;
  int nflexnode;
  int nflexvert;
  int nflexedge;
  int nflexelem;
  /* Total ints in flex_elem, summed over the flexes, and not a multiple of nflexelem by a fixed
     factor: the table gives it a count of its own, and flex_elemdataadr holds an offset for each
     flex. flex_elemtexcoord has the same length. */
  int nflexelemdata;
  int nflexshelldata;
  int nflextexcoord;
  int nflexelemkrot; /* entries of flexelem_krot */
  int nflexedgeJ;    /* entries of flexedge_J */
  int nmesh;
  int nmeshvert;
  int nmeshnormal;
  int nmeshtexcoord;
  /* Sizes three parallel index tables of three ints per face: mesh_face, mesh_facenormal and
     mesh_facetexcoord. A corner can so use different indices for its vertex, normal and texture
     coordinate, which is why nmeshvert, nmeshnormal and nmeshtexcoord may differ. */
  int nmeshface;
  int nmeshgraph;
  int nskin;
  int nskinvert;
  int nskintexvert;
  int nskinface;
  int nskinbone;
  int nskinbonevert;
  int nhfield;
  int nhfielddata;
  int ntex;
  /* Bytes of tex_data across the textures. A texture whose tex_adr is -1 has no pixels there, so
     this can be 0 while ntex is not; kv_loadTexture covers both cases. */
  int ntexdata;
  int nmat;
  int neq;
  int ntendon;
  int nwrap;
  int nJten; /* entries of ten_J */
  int nactuator;
  int nJmom; /* entries of actuator_moment */
  int nsensor;
  int nsensordata;
  int nnumeric;
  int nnumericdata;
  int ntext;
  int ntextdata;
  int nkey;
  /* Widens the keyframe arrays: every key stores 3 numbers of position and 4 of quaternion per
     mocap body. With nkey = 2 and nmocap = 3, key_mpos has 18 elements and key_mquat has 24. */
  int nmocap;
  int nplugin;
  int npluginstate;
  int nplastic;
  int nuserdata;
  int nhistory;
  /* A width per object, not a total, as for the other nuser_ counts: 5 bodies with nuser_body = 2
     give body_user 10 elements, and the values of body i start at 2 * i. A width of 0 leaves the
     array without elements, however many bodies there are. */
  int nuser_body;
  int nuser_jnt;
  int nuser_geom;
  int nuser_site;
  int nuser_cam;
  int nuser_tendon;
  int nuser_actuator;
  int nuser_sensor;
  /* Bytes of `names`, the terminating NULs included. The name_*adr arrays hold offsets into that
     one block, so its texts cannot be lengthened in place without moving the ones after them and
     updating their offsets. */
  int nnames;
  int npaths;
  int nmodeldir; /* bytes of modeldir with its NUL; 0 when no texture file is read from a folder */
  int nM;        /* inertia-matrix entries */
  int nD;        /* derivative-matrix entries */
  /* This and nconmax are limits on what a step may produce, not numbers of objects in the model. */
  int njmax;     /* capacity of constraint rows */
  int nconmax;   /* capacity of contacts */

  /* Marks the end of the counts: kv_makeModel takes its sizes from everything before this member.
     A new count belongs above it, or it falls outside the part that function is documented to
     read. */
  kvOption opt;
  kvVisual vis;
  kvStatistic stat;

/* Turns a table row into a pointer member, so X(kvtNum, qpos0, nq, 1) becomes `kvtNum* qpos0;`.
   The count and per arguments are dropped here, which is why rows may mention `m->nq` although no
   `m` exists inside the struct. Members appear in row order, and a new row needs no edit in this
   file unless its count is new. The macro is undefined right after use to keep the helper out of
   the files that include this header. */
#define KV_MODEL_MEMBER_(type, name, count, per) type* name;
  KV_MODEL_ARRAYS(KV_MODEL_MEMBER_)
#undef KV_MODEL_MEMBER_
};
typedef struct kvModel_ kvModel;

#endif
