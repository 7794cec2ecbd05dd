// The built-in sample model with its data, and the visual options showing every group, for the
// panel tests.
#pragma once

#include <gtest/gtest.h>
#include <kinevo/kinevo.h>
#include <kinevo/kv_owners.h>

#include <string>

namespace kinevo::testing {

struct SampleModel {
  SampleModel() {
    char error[256] = "";
    const std::string path = std::string(KV_TEST_MODELS_DIR) + "/sample.json";
    m.reset(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
    EXPECT_NE(m, nullptr) << error;
    if (m) d.reset(kv_makeData(m.get()));
    kvv_defaultOption(&vopt);
  }

  kinevo::ModelPtr m;
  kinevo::DataPtr d;
  kvvOption vopt;
};

}  // namespace kinevo::testing
