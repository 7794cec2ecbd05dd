// C functions with the engine's hook signatures that call the Python callable stored for a slot.
// The engine may enter them on any thread, including threads Python has never seen.
#pragma once

#include <kinevo/kinevo.h>

namespace kinevo::python {

void CallWarningHook(const char* message);
void CallPassiveHook(const kvModel* m, kvData* d);
void CallControlHook(const kvModel* m, kvData* d);
int CallContactFilterHook(const kvModel* m, kvData* d, int geom1, int geom2);
void CallSensorHook(const kvModel* m, kvData* d, int stage);
kvtNum CallTimerHook();
kvtNum CallActDynHook(const kvModel* m, const kvData* d, int id);
kvtNum CallActGainHook(const kvModel* m, const kvData* d, int id);
kvtNum CallActBiasHook(const kvModel* m, const kvData* d, int id);

}  // namespace kinevo::python
