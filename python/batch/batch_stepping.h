// Batch members that drive the simulations: stepping, reset, constants, model and data transfer.
#pragma once

#include <pybind11/pybind11.h>

#include <kinevo/python/kv_wrapper.h>

#include "python/batch/array_args.h"
#include "python/batch/batch.h"

namespace kinevo::python {

int Step(Batch& batch, const OptionalIds& ids, int nstep, int stage);
int Forward(Batch& batch, const OptionalIds& ids, int stage);
int Reset(Batch& batch, const OptionalIds& ids, const OptionalIds& keyframe, int stage);
int SetConst(Batch& batch, const OptionalIds& ids);
void GetModel(Batch& batch, int sim, KvModelWrapper* model);
void GetData(Batch& batch, int sim, KvDataWrapper* data);
void SetModels(Batch& batch, pybind11::object models);

// A Python error still pending after a normal return of the engine wins over its result.
int RaisePendingOr(int result);

}  // namespace kinevo::python
