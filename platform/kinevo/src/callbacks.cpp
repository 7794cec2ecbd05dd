// The process-wide callback slots. Plain data exports, so ctypes can read and write them.
#include <kinevo/kv_callbacks.h>

extern "C" {
KV_API void (*kvu_user_warning)(const char*) = nullptr;
KV_API void* (*kvu_user_malloc)(size_t) = nullptr;
KV_API void (*kvu_user_free)(void*) = nullptr;
KV_API kvfGeneric kvcb_passive = nullptr;
KV_API kvfGeneric kvcb_control = nullptr;
KV_API kvfConFilt kvcb_contactfilter = nullptr;
KV_API kvfSensor kvcb_sensor = nullptr;
KV_API kvfTime kvcb_time = nullptr;
KV_API kvfAct kvcb_act_dyn = nullptr;
KV_API kvfAct kvcb_act_gain = nullptr;
KV_API kvfAct kvcb_act_bias = nullptr;
}
