// Owners of the engine's models and data for C++ code: each frees its object with the engine's
// own delete function exactly once, so no caller writes kv_deleteModel or kv_deleteData by hand.
#pragma once

#include <memory>

#include <kinevo/kv_engine.h>

namespace kinevo {

struct ModelDeleter {
  void operator()(kvModel* m) const { kv_deleteModel(m); }
};
struct DataDeleter {
  void operator()(kvData* d) const { kv_deleteData(d); }
};

using ModelPtr = std::unique_ptr<kvModel, ModelDeleter>;
using DataPtr = std::unique_ptr<kvData, DataDeleter>;

}  // namespace kinevo
