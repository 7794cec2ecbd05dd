// Whether simulation data belongs to a model of the given sizes: the data's arrays are sized by the
// model it was made for, so the addresses of a model of other sizes would reach past them.
#pragma once

#include <kinevo/kinevo.h>

namespace kinevo::python {

// Asks the engine's own check, with its report caught: nothing is raised or logged.
bool DataFitsModel(const kvModel* model, const kvData* data);

}  // namespace kinevo::python
