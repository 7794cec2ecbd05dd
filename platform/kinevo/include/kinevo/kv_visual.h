/* Visualisation structures: abstract camera, perturbation, options, visual geoms and scene. */
#ifndef KINEVO_KV_VISUAL_H_
#define KINEVO_KV_VISUAL_H_

#include <kinevo/kv_types.h>

#define kvMAXLINE 100 /* label text of a visual geom */

typedef enum kvtCamera_ {
  kvCAMERA_FREE = 0,
  kvCAMERA_TRACKING = 1,
  kvCAMERA_FIXED = 2,
  kvCAMERA_USER = 3
} kvtCamera;

/* Mouse actions of kvv_moveCamera and perturbation. */
typedef enum kvtMouse_ {
  kvMOUSE_NONE = 0,
  kvMOUSE_ROTATE_V = 1,
  kvMOUSE_ROTATE_H = 2,
  kvMOUSE_MOVE_V = 3,
  kvMOUSE_MOVE_H = 4,
  kvMOUSE_ZOOM = 5,
  kvMOUSE_MOVE_V_REL = 6,
  kvMOUSE_MOVE_H_REL = 7,
  kvMOUSE_TILT = 8,
  kvMOUSE_PAN = 9
} kvtMouse;

typedef enum kvtPertBit_ { kvPERT_TRANSLATE = 1, kvPERT_ROTATE = 2 } kvtPertBit;

typedef enum kvtCatBit_ {
  kvCAT_STATIC = 1,
  kvCAT_DYNAMIC = 2,
  kvCAT_DECOR = 4,
  kvCAT_ALL = 7
} kvtCatBit;

typedef enum kvtLabel_ {
  kvLABEL_NONE = 0,
  kvLABEL_BODY,
  kvLABEL_JOINT,
  kvLABEL_GEOM,
  kvLABEL_SITE,
  kvLABEL_CAMERA,
  kvLABEL_LIGHT,
  kvLABEL_TENDON,
  kvLABEL_ACTUATOR,
  kvLABEL_CONSTRAINT,
  kvLABEL_FLEX,
  kvLABEL_SKIN,
  kvLABEL_SELECTION,
  kvLABEL_SELPNT,
  kvLABEL_CONTACTPOINT,
  kvLABEL_CONTACTFORCE,
  kvLABEL_ISLAND,
  kvNLABEL_KINDS /* = kvNLABEL (17) */
} kvtLabel;

typedef enum kvtFrame_ {
  kvFRAME_NONE = 0,
  kvFRAME_BODY,
  kvFRAME_GEOM,
  kvFRAME_SITE,
  kvFRAME_CAMERA,
  kvFRAME_LIGHT,
  kvFRAME_CONTACT,
  kvFRAME_WORLD,
  kvNFRAME_KINDS /* = kvNFRAME (8) */
} kvtFrame;

typedef enum kvtVisFlag_ {
  kvVIS_CONVEXHULL = 0,
  kvVIS_TEXTURE,
  kvVIS_JOINT,
  kvVIS_CAMERA,
  kvVIS_ACTUATOR,
  kvVIS_ACTIVATION,
  kvVIS_LIGHT,
  kvVIS_TENDON,
  kvVIS_RANGEFINDER,
  kvVIS_CONSTRAINT,
  kvVIS_INERTIA,
  kvVIS_SCLINERTIA,
  kvVIS_PERTFORCE,
  kvVIS_PERTOBJ,
  kvVIS_CONTACTPOINT,
  kvVIS_ISLAND,
  kvVIS_CONTACTFORCE,
  kvVIS_CONTACTSPLIT,
  kvVIS_TRANSPARENT,
  kvVIS_AUTOCONNECT,
  kvVIS_COM,
  kvVIS_SELECT,
  kvVIS_STATIC,
  kvVIS_SKIN,
  kvVIS_FLEXVERT,
  kvVIS_FLEXEDGE,
  kvVIS_FLEXFACE,
  kvVIS_FLEXSKIN,
  kvVIS_BODYBVH,
  kvVIS_MESHBVH,
  kvVIS_SDFITER,
  kvNVISFLAG_KINDS /* = kvNVISFLAG (31) */
} kvtVisFlag;

typedef enum kvtRndFlag_ {
  kvRND_SHADOW = 0,
  kvRND_WIREFRAME,
  kvRND_REFLECTION,
  kvRND_ADDITIVE,
  kvRND_SKYBOX,
  kvRND_FOG,
  kvRND_HAZE,
  kvRND_SEGMENT,
  kvRND_IDCOLOR,
  kvRND_CULL_FACE,
  kvRND_POSTPROCESS,
  kvRND_BLOOM,
  kvNRNDFLAG_KINDS /* = kvNRNDFLAG (12) */
} kvtRndFlag;

/* Abstract camera: 72 bytes. */
struct kvvCamera_ {
  int type;        /* kvtCamera */
  int fixedcamid;  /* model camera for kvCAMERA_FIXED */
  int trackbodyid; /* body for kvCAMERA_TRACKING */
  int orthographic;
  kvtNum lookat[3];
  kvtNum distance;
  kvtNum azimuth;   /* degrees */
  kvtNum elevation; /* degrees */
  int _reserved[2];
};
typedef struct kvvCamera_ kvvCamera;
KV_STATIC_ASSERT(sizeof(kvvCamera) == 72, "kvvCamera must be 72 bytes");

/* Perturbation of a selected body: 144 bytes. */
struct kvvPerturb_ {
  int select; /* selected body, 0 = none */
  int flexselect;
  int skinselect;
  int active; /* kvtPertBit */
  int active2;
  int _reserved;
  kvtNum refpos[3];
  kvtNum refquat[4];
  kvtNum refselpos[3];
  kvtNum localpos[3];
  kvtNum localmass;
  kvtNum scale;
};
typedef struct kvvPerturb_ kvvPerturb;
KV_STATIC_ASSERT(sizeof(kvvPerturb) == 144, "kvvPerturb must be 144 bytes");

/* What to visualise: 92 bytes. */
struct kvvOption_ {
  int label; /* kvtLabel */
  int frame; /* kvtFrame */
  kvtByte geomgroup[kvNGROUP];
  kvtByte sitegroup[kvNGROUP];
  kvtByte jointgroup[kvNGROUP];
  kvtByte tendongroup[kvNGROUP];
  kvtByte actuatorgroup[kvNGROUP];
  kvtByte flexgroup[kvNGROUP];
  kvtByte skingroup[kvNGROUP];
  kvtByte flags[kvNVISFLAG]; /* kvtVisFlag */
  int bvh_depth;
  int flex_layer;
};
typedef struct kvvOption_ kvvOption;
KV_STATIC_ASSERT(sizeof(kvvOption) == 92, "kvvOption must be 92 bytes");

/* One visual geom of a scene: 256 bytes. */
struct kvvGeom_ {
  int type;    /* kvtGeom */
  int dataid;  /* mesh, hfield or plane id; -1 none */
  int objtype; /* kvtObj */
  int objid;
  int category; /* kvtCatBit */
  int matid;
  int texcoord;
  int segid;
  float size[3];
  float pos[3];
  float mat[9]; /* row-major */
  float rgba[4];
  float emission;
  float specular;
  float shininess;
  float reflectance;
  char label[kvMAXLINE];
  float camdist;
  float modelrbound;
  kvtByte transparent;
  kvtByte _reserved[23];
};
typedef struct kvvGeom_ kvvGeom;
KV_STATIC_ASSERT(sizeof(kvvGeom) == 256, "kvvGeom must be 256 bytes");

/* OpenGL-style camera of a scene. */
struct kvvGLCamera_ {
  float pos[3];
  float forward[3];
  float up[3];
  float frustum_center;
  float frustum_width;
  float frustum_bottom;
  float frustum_top;
  float frustum_near;
  float frustum_far;
  int orthographic;
};
typedef struct kvvGLCamera_ kvvGLCamera;

struct kvvLight_ {
  int id;
  int type; /* kvtLightType */
  int texid;
  int headlight;
  float pos[3];
  float dir[3];
  float intensity;
  float ambient[3];
  float diffuse[3];
  float specular[3];
  kvtByte castshadow;
  float bulbradius;
  float range;
};
typedef struct kvvLight_ kvvLight;

/* The abstract scene that kvv_updateScene fills. */
struct kvvScene_ {
  int maxgeom;
  int ngeom;
  kvvGeom* geoms;
  int* geomorder;

  /* flexes: per flex the slices of the arrays below */
  int nflex;
  int* flexedgeadr;
  int* flexedgenum;
  int* flexvertadr;
  int* flexvertnum;
  int* flexfaceadr;
  int* flexfacenum;
  int* flexfaceused;
  int* flexedge;       /* local vertex pairs */
  float* flexvert;     /* 3 per vertex */
  float* flexface;     /* 9 per face */
  float* flexnormal;   /* 9 per face */
  float* flextexcoord; /* 6 per face */
  kvtByte flexvertopt;
  kvtByte flexedgeopt;
  kvtByte flexfaceopt;
  kvtByte flexskinopt;

  int nlight;
  kvvLight lights[kvMAXLIGHT];
  kvvGLCamera camera[2];

  kvtByte enabletransform;
  float translate[3];
  float rotate[4];
  float scale;
  kvtByte flags[kvNRNDFLAG]; /* kvtRndFlag */
  int status;
};
typedef struct kvvScene_ kvvScene;

#endif
