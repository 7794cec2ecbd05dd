// Shared helpers of the engine tests.
#pragma once

#include <kinevo/kinevo.h>
#include <kinevo/kv_error.h>
#include <kinevo/kv_owners.h>
#include <kinevo/kvtest.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kinevo::testing {

using kinevo::DataPtr;
using kinevo::ModelPtr;

inline std::string ModelPath(const std::string& name) {
  return std::string(KV_TEST_MODELS_DIR) + "/" + name;
}

inline ModelPtr LoadModel(const std::string& name) {
  char error[512] = "";
  kvModel* m = kv_loadModel(ModelPath(name).c_str(), nullptr, error, sizeof(error));
  EXPECT_NE(m, nullptr) << error;
  return ModelPtr(m);
}

// Puts the error mode, the handlers and every slot back after each test.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_mode_ = kvu_setErrorMode(kvERRMODE_THROW);
    kvtest_reset();
    kvtest_setRecording(1);  // the tests read the call counters
  }
  void TearDown() override {
    kvu_setErrorMode(previous_mode_);
    kvu_setLogHandler(nullptr);
    _kvPRIVATE_setTlsLogHandler(nullptr);
    kvu_user_warning = nullptr;
    kvu_user_malloc = nullptr;
    kvu_user_free = nullptr;
    kvcb_passive = kvcb_control = nullptr;
    kvcb_contactfilter = nullptr;
    kvcb_sensor = nullptr;
    kvcb_time = nullptr;
    kvcb_act_dyn = kvcb_act_gain = kvcb_act_bias = nullptr;
    kvtest_reset();
  }

 private:
  int previous_mode_ = kvERRMODE_EXIT;
};

}  // namespace kinevo::testing
