// Batch.rollout: open-loop rollouts that record data fields and state components into
// caller-owned numpy buffers.
#pragma once

#include <optional>
#include <vector>

#include <pybind11/pybind11.h>

#include "python/batch/array_args.h"
#include "python/batch/batch.h"

namespace kinevo::python {

int Rollout(Batch& batch, const OptionalIds& ids, int nstep,
            const std::optional<Float64Array>& control, int control_spec,
            const std::vector<pybind11::tuple>& records);

}  // namespace kinevo::python
