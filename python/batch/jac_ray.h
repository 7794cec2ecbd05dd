// Batch.jac and Batch.ray: one small engine query per selected simulation, run by the engine's
// workers through kvb_apply on raw pointers only.
#pragma once

#include <optional>

#include "python/batch/array_args.h"
#include "python/batch/batch.h"

namespace kinevo::python {

int Jacobians(Batch& batch, const OptionalIds& ids, const Int32Array& body,
              const Float64Array& point, const std::optional<Float64Array>& jacp,
              const std::optional<Float64Array>& jacr);

int Rays(Batch& batch, const OptionalIds& ids, const Float64Array& pnt, const Float64Array& vec,
         const std::optional<UInt8Array>& geomgroup, bool flg_static, const Int32Array& bodyexclude,
         const Float64Array& dist, const Int32Array& geomid,
         const std::optional<Float64Array>& normal);

}  // namespace kinevo::python
