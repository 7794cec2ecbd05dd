#include "python/render/data_fit.h"

#include <kinevo/kv_error.h>

#include "python/render/renderer_errors.h"

namespace kinevo::python {

bool DataFitsModel(const kvModel* model, const kvData* data) {
  try {
    RaiseReports reports;
    kvtNum none = 0;
    kv_getState(model, data, &none, 0);  // reads nothing, checks the data against the model
    reports.Check();
    return true;
  } catch (const kinevo::EngineError&) {
    return false;
  }
}

}  // namespace kinevo::python
