/* Basic value types, enums and constants of the Kinevo engine. */
#ifndef KINEVO_KV_TYPES_H_
#define KINEVO_KV_TYPES_H_

#include <stddef.h>
#include <stdint.h>

#include <kinevo/kv_export.h>

typedef double kvtNum;
typedef unsigned char kvtByte;
typedef int64_t kvtSize;

#define kvMINVAL 1e-15
#define kvPI 3.14159265358979323846
#define kvNTEXROLE 10 /* texture slots per material */
#define kvNWARNING 7  /* warning kinds */
#define kvNTIMER 15   /* timer kinds */
#define kvNSOLVER 200 /* solver statistics kept per island */
#define kvNISLAND 20  /* islands with their own solver statistics */
#define kvNSTATE 15   /* state components */
#define kvNDISABLE 20 /* disable bits */
#define kvNENABLE 8   /* enable bits */
#define kvNVISFLAG 31 /* visualisation flags */
#define kvNRNDFLAG 12 /* scene render flags */
#define kvNGROUP 6    /* visibility groups per element kind */
#define kvNLABEL 17   /* label kinds */
#define kvNFRAME 8    /* frame kinds */
#define kvNTOPIC 3    /* log topics */
#define kvNGAIN 10    /* actuator dynamics/gain/bias parameters */
#define kvMAXLIGHT 100

/* Object types, as used by kv_name2id / kv_id2name. */
// The enumerations that bindings build from any integer have a fixed type underneath in C++, the
// unsigned int the compiler picks for them anyway, so any such value is one of the type's (with no
// fixed type, a value outside the enumerators is undefined).
#ifdef __cplusplus
#define KV_ENUM_INT : unsigned int
#else
#define KV_ENUM_INT
#endif

typedef enum kvtObj_ {
  kvOBJ_UNKNOWN = 0,
  kvOBJ_BODY = 1,
  kvOBJ_XBODY = 2,
  kvOBJ_JOINT = 3,
  kvOBJ_DOF = 4,
  kvOBJ_GEOM = 5,
  kvOBJ_SITE = 6,
  kvOBJ_CAMERA = 7,
  kvOBJ_LIGHT = 8,
  kvOBJ_FLEX = 9,
  kvOBJ_MESH = 10,
  kvOBJ_SKIN = 11,
  kvOBJ_HFIELD = 12,
  kvOBJ_TEXTURE = 13,
  kvOBJ_MATERIAL = 14,
  kvOBJ_PAIR = 15,
  kvOBJ_EXCLUDE = 16,
  kvOBJ_EQUALITY = 17,
  kvOBJ_TENDON = 18,
  kvOBJ_ACTUATOR = 19,
  kvOBJ_SENSOR = 20,
  kvOBJ_NUMERIC = 21,
  kvOBJ_TEXT = 22,
  kvOBJ_TUPLE = 23,
  kvOBJ_KEY = 24,
  kvOBJ_PLUGIN = 25,
  kvNOBJECT = 26
} kvtObj;

typedef enum kvtGeom_ {
  kvGEOM_PLANE = 0,
  kvGEOM_HFIELD = 1,
  kvGEOM_SPHERE = 2,
  kvGEOM_CAPSULE = 3,
  kvGEOM_ELLIPSOID = 4,
  kvGEOM_CYLINDER = 5,
  kvGEOM_BOX = 6,
  kvGEOM_MESH = 7,
  kvGEOM_SDF = 8,
  kvNGEOMTYPES = 9,
  kvGEOM_ARROW = 100,
  kvGEOM_ARROW1 = 101,
  kvGEOM_ARROW2 = 102,
  kvGEOM_LINE = 103,
  kvGEOM_LINEBOX = 104,
  kvGEOM_FLEX = 105,
  kvGEOM_SKIN = 106,
  kvGEOM_LABEL = 107,
  kvGEOM_TRIANGLE = 108,
  kvGEOM_NONE = 1001
} kvtGeom;

typedef enum kvtJoint_ {
  kvJNT_FREE = 0, /* 7 qpos (pos, quat), 6 dofs */
  kvJNT_BALL = 1, /* 4 qpos (quat), 3 dofs */
  kvJNT_SLIDE = 2,
  kvJNT_HINGE = 3
} kvtJoint;

typedef enum kvtCamLight_ { /* how a model camera or light follows its body */
                            kvCAMLIGHT_FIXED = 0,
                            kvCAMLIGHT_TRACK = 1,
                            kvCAMLIGHT_TRACKCOM = 2,
                            kvCAMLIGHT_TARGETBODY = 3,
                            kvCAMLIGHT_TARGETBODYCOM = 4
} kvtCamLight;

typedef enum kvtLightType_ KV_ENUM_INT {
  kvLIGHT_SPOT = 0,
  kvLIGHT_DIRECTIONAL = 1,
  kvLIGHT_POINT = 2,
  kvLIGHT_IMAGE = 3
} kvtLightType;

typedef enum kvtTexture_ KV_ENUM_INT {
  kvTEXTURE_2D = 0,
  kvTEXTURE_CUBE = 1,
  kvTEXTURE_SKYBOX = 2
} kvtTexture;

typedef enum kvtTextureRole_ {
  kvTEXROLE_USER = 0,
  kvTEXROLE_RGB = 1,
  kvTEXROLE_OCCLUSION = 2,
  kvTEXROLE_ROUGHNESS = 3,
  kvTEXROLE_METALLIC = 4,
  kvTEXROLE_NORMAL = 5,
  kvTEXROLE_OPACITY = 6,
  kvTEXROLE_EMISSIVE = 7,
  kvTEXROLE_RGBA = 8,
  kvTEXROLE_ORM = 9
} kvtTextureRole;

typedef enum kvtColorSpace_ KV_ENUM_INT {
  kvCOLORSPACE_AUTO = 0,
  kvCOLORSPACE_LINEAR = 1,
  kvCOLORSPACE_SRGB = 2
} kvtColorSpace;

typedef enum kvtSleepState_ {
  kvSLEEP_NONE = -1,
  kvSLEEP_ASLEEP = 0,
  kvSLEEP_AWAKE = 1
} kvtSleepState;

/* Per-tree sleep policy (kvModel.tree_sleep_policy). */
typedef enum kvtSleepPolicy_ {
  kvSLEEP_POLICY_AUTO = 0,
  kvSLEEP_POLICY_NEVER = 1,
  kvSLEEP_POLICY_ALLOWED = 2,
  kvSLEEP_POLICY_INIT = 3,
  kvSLEEP_POLICY_AUTO_NEVER = 4,
  kvSLEEP_POLICY_AUTO_ALLOWED = 5 /* chosen automatically: the tree may sleep */
} kvtSleepPolicy;

typedef enum kvtWarning_ {
  kvWARN_INERTIA = 0,
  kvWARN_CONTACTFULL = 1,
  kvWARN_CNSTRFULL = 2,
  kvWARN_VGEOMFULL = 3,
  kvWARN_BADQPOS = 4,
  kvWARN_BADQVEL = 5,
  kvWARN_BADQACC = 6
} kvtWarning;

typedef enum kvtTimer_ {
  kvTIMER_STEP = 0,
  kvTIMER_FORWARD = 1,
  kvTIMER_INVERSE = 2,
  kvTIMER_POSITION = 3,
  kvTIMER_VELOCITY = 4,
  kvTIMER_ACTUATION = 5,
  kvTIMER_CONSTRAINT = 6,
  kvTIMER_ADVANCE = 7,
  kvTIMER_POS_KINEMATICS = 8,
  kvTIMER_POS_INERTIA = 9,
  kvTIMER_POS_COLLISION = 10,
  kvTIMER_POS_MAKE = 11,
  kvTIMER_POS_PROJECT = 12,
  kvTIMER_COL_BROAD = 13,
  kvTIMER_COL_NARROW = 14
} kvtTimer;

/* State components: bit i of a state signature selects component i. */
typedef enum kvtState_ {
  kvSTATE_TIME = 1 << 0,
  kvSTATE_QPOS = 1 << 1,
  kvSTATE_QVEL = 1 << 2,
  kvSTATE_ACT = 1 << 3,
  kvSTATE_HISTORY = 1 << 4,
  kvSTATE_WARMSTART = 1 << 5,
  kvSTATE_CTRL = 1 << 6,
  kvSTATE_QFRC_APPLIED = 1 << 7,
  kvSTATE_XFRC_APPLIED = 1 << 8,
  kvSTATE_EQ_ACTIVE = 1 << 9,
  kvSTATE_MOCAP_POS = 1 << 10,
  kvSTATE_MOCAP_QUAT = 1 << 11,
  kvSTATE_USERDATA = 1 << 12,
  kvSTATE_PLUGIN = 1 << 13,
  kvSTATE_PLASTIC = 1 << 14,
  kvSTATE_PHYSICS = 0x401E,
  kvSTATE_FULLPHYSICS = 0x601F,
  kvSTATE_USER = 0x1FC0,
  kvSTATE_INTEGRATION = 0x7FFF
} kvtState;
#define kvSTATE_FULL 0x7FFF

/* Computation stages, as passed to sensor callbacks and the batch. */
typedef enum kvtStage_ {
  kvSTAGE_NONE = 0,
  kvSTAGE_POS = 1,
  kvSTAGE_VEL = 2,
  kvSTAGE_ACC = 3
} kvtStage;

typedef enum kvtDisableBit_ {
  kvDSBL_CONSTRAINT = 1 << 0,
  kvDSBL_EQUALITY = 1 << 1,
  kvDSBL_FRICTIONLOSS = 1 << 2,
  kvDSBL_LIMIT = 1 << 3,
  kvDSBL_CONTACT = 1 << 4,
  kvDSBL_SPRING = 1 << 5,
  kvDSBL_DAMPER = 1 << 6,
  kvDSBL_GRAVITY = 1 << 7,
  kvDSBL_CLAMPCTRL = 1 << 8,
  kvDSBL_WARMSTART = 1 << 9,
  kvDSBL_FILTERPARENT = 1 << 10,
  kvDSBL_ACTUATION = 1 << 11,
  kvDSBL_REFSAFE = 1 << 12,
  kvDSBL_SENSOR = 1 << 13,
  kvDSBL_MIDPHASE = 1 << 14,
  kvDSBL_EULERDAMP = 1 << 15,
  kvDSBL_AUTORESET = 1 << 16,
  kvDSBL_NATIVECCD = 1 << 17,
  kvDSBL_ISLAND = 1 << 18,
  kvDSBL_PASSIVE = 1 << 19
} kvtDisableBit;

typedef enum kvtEnableBit_ {
  kvENBL_OVERRIDE = 1 << 0,
  kvENBL_ENERGY = 1 << 1,
  kvENBL_FWDINV = 1 << 2,
  kvENBL_INVDISCRETE = 1 << 3,
  kvENBL_SLEEP = 1 << 4,
  kvENBL_MULTICCD = 1 << 5,
  kvENBL_HISTORY = 1 << 6,
  kvENBL_PLASTIC = 1 << 7
} kvtEnableBit;

typedef enum kvtIntegrator_ {
  kvINT_EULER = 0,
  kvINT_RK4 = 1,
  kvINT_IMPLICIT = 2,
  kvINT_IMPLICITFAST = 3
} kvtIntegrator;

/* Actuator transmission, dynamics, gain and bias types. */
typedef enum kvtTrn_ {
  kvTRN_JOINT = 0,
  kvTRN_JOINTINPARENT = 1,
  kvTRN_SLIDERCRANK = 2,
  kvTRN_TENDON = 3,
  kvTRN_SITE = 4,
  kvTRN_BODY = 5
} kvtTrn;

typedef enum kvtDyn_ {
  kvDYN_NONE = 0,       /* force from ctrl directly, no activation */
  kvDYN_INTEGRATOR = 1, /* act_dot = ctrl */
  kvDYN_FILTER = 2,     /* act_dot = (ctrl - act) / dynprm[0] */
  kvDYN_USER = 3        /* act_dot from kvcb_act_dyn */
} kvtDyn;

typedef enum kvtGain_ {
  kvGAIN_FIXED = 0,  /* gain = gainprm[0] */
  kvGAIN_AFFINE = 1, /* gain = gainprm[0] + gainprm[1]*length + gainprm[2]*velocity */
  kvGAIN_USER = 2    /* gain from kvcb_act_gain */
} kvtGain;

typedef enum kvtBias_ {
  kvBIAS_NONE = 0,
  kvBIAS_AFFINE = 1, /* bias = biasprm[0] + biasprm[1]*length + biasprm[2]*velocity */
  kvBIAS_USER = 2    /* bias from kvcb_act_bias */
} kvtBias;

typedef enum kvtSensor_ {
  kvSENS_JOINTPOS = 0, /* scalar joint position (slide, hinge) */
  kvSENS_JOINTVEL = 1, /* scalar joint velocity */
  kvSENS_ACTUATORFRC = 2,
  kvSENS_FRAMEPOS = 3,   /* body position, 3 values */
  kvSENS_FRAMEQUAT = 4,  /* body orientation, 4 values */
  kvSENS_CLOCK = 5,      /* simulation time */
  kvSENS_SUBTREECOM = 6, /* subtree centre of mass, 3 values */
  kvSENS_USER = 7        /* filled by kvcb_sensor */
} kvtSensor;

typedef enum kvtEq_ {
  kvEQ_CONNECT = 0,
  kvEQ_WELD = 1,
  kvEQ_JOINT = 2,
  kvEQ_TENDON = 3,
  kvEQ_FLEX = 4
} kvtEq;

typedef enum kvtWrap_ {
  kvWRAP_NONE = 0,
  kvWRAP_JOINT = 1,
  kvWRAP_PULLEY = 2,
  kvWRAP_SITE = 3,
  kvWRAP_SPHERE = 4,
  kvWRAP_CYLINDER = 5
} kvtWrap;

typedef enum kvtConstraint_ {
  kvCNSTR_EQUALITY = 0,
  kvCNSTR_FRICTION_DOF = 1,
  kvCNSTR_FRICTION_TENDON = 2,
  kvCNSTR_LIMIT_JOINT = 3,
  kvCNSTR_LIMIT_TENDON = 4,
  kvCNSTR_CONTACT_FRICTIONLESS = 5,
  kvCNSTR_CONTACT_PYRAMIDAL = 6,
  kvCNSTR_CONTACT_ELLIPTIC = 7
} kvtConstraint;

typedef enum kvtLogLevel_ {
  kvLOG_DEBUG = 0,
  kvLOG_INFO = 1,
  kvLOG_WARNING = 2,
  kvLOG_ERROR = 3
} kvtLogLevel;

#endif
