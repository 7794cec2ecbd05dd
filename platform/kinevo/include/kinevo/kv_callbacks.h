/* The process-wide callback slots: writable variables that the engine calls when set. */
#ifndef KINEVO_KV_CALLBACKS_H_
#define KINEVO_KV_CALLBACKS_H_

#include <kinevo/kv_data.h>
#include <kinevo/kv_model.h>

typedef void (*kvfGeneric)(const kvModel* m, kvData* d);
typedef int (*kvfConFilt)(const kvModel* m, kvData* d, int geom1, int geom2);
typedef void (*kvfSensor)(const kvModel* m, kvData* d, int stage);
typedef kvtNum (*kvfTime)(void);
typedef kvtNum (*kvfAct)(const kvModel* m, const kvData* d, int id);

KV_EXTERN_C_BEGIN

KV_API extern void (*kvu_user_warning)(const char* msg); /* replaces the warning's log record */
KV_API extern void* (*kvu_user_malloc)(size_t size);     /* engine allocations of models and data */
KV_API extern void (*kvu_user_free)(void* ptr);

KV_API extern kvfGeneric kvcb_passive;       /* after the passive forces */
KV_API extern kvfGeneric kvcb_control;       /* before the actuator forces */
KV_API extern kvfConFilt kvcb_contactfilter; /* per candidate geom pair; nonzero rejects it */
KV_API extern kvfSensor kvcb_sensor;         /* per stage with user sensors */
KV_API extern kvfTime kvcb_time;             /* clock of the timers */
KV_API extern kvfAct kvcb_act_dyn;           /* activation derivative of kvDYN_USER */
KV_API extern kvfAct kvcb_act_gain;          /* gain of kvGAIN_USER */
KV_API extern kvfAct kvcb_act_bias;          /* bias of kvBIAS_USER */

KV_EXTERN_C_END

#endif
