/* Simulation data: the state, its inputs and everything computed from them. */
#ifndef KINEVO_KV_DATA_H_
#define KINEVO_KV_DATA_H_

#include <kinevo/kv_data_arrays.h>
#include <kinevo/kv_types.h>

struct kvWarningStat_ {
  int lastinfo;   /* information about the last occurrence */
  int number;     /* how many times it happened */
};
typedef struct kvWarningStat_ kvWarningStat;

struct kvTimerStat_ {
  kvtNum duration;  /* accumulated duration, in units of kvcb_time */
  int number;       /* how many times it was measured */
};
typedef struct kvTimerStat_ kvTimerStat;

struct kvSolverStat_ {
  kvtNum improvement;
  kvtNum gradient;
  kvtNum lineslope;
  int nactive;
  int nchange;
  int neval;
  int nupdate;
};
typedef struct kvSolverStat_ kvSolverStat;

struct kvData_ {
  /* memory */
  size_t narena;        /* bytes of scratch memory */
  size_t nbuffer;       /* bytes of all arrays */
  size_t maxuse_arena;  /* most scratch memory used */
  uint64_t signature;   /* hash of the sizes of the model the data was made for */
  int maxuse_con;
  int maxuse_efc;

  /* diagnostics */
  kvWarningStat warning[kvNWARNING];
  kvTimerStat timer[kvNTIMER];
  /* kvNISLAND * kvNSOLVER entries (kvNSOLVER per island), allocated with the data and kept
     apart from it: a step never touches them. */
  kvSolverStat* solver;
  int solver_niter[kvNISLAND];
  int solver_nnz[kvNISLAND];
  kvtNum solver_fwdinv[2];

  /* sizes of the variable parts */
  int nplugin;
  int ncon;
  int ne;
  int nf;
  int nl;
  int nefc;
  int nJ;
  int efm_active;
  int nefmK;
  int nefmcon;
  int nefmT;
  int nefmA;
  int nefmdof;
  int nefmL;
  int nY;
  int nA;
  int nisland;
  int nidof;
  int ntree_awake;
  int nbody_awake;
  int nparent_awake;
  int nv_awake;

  /* global properties */
  kvtNum time;
  kvtNum energy[2];     /* potential, kinetic */

#define KV_DATA_MEMBER_(type, name, count, per) type* name;
  KV_DATA_ARRAYS(KV_DATA_MEMBER_)
#undef KV_DATA_MEMBER_
};
typedef struct kvData_ kvData;

#endif
