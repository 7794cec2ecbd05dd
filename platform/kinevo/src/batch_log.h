// Test knob: the log of kvb_* calls and their arguments (kvtest_batchLog*). Each Log* call
// completes before the engine call goes on, so nothing of it is alive when an error leaves.
#pragma once

#include <kinevo/kinevo.h>

#include <cstdint>

namespace kinevo::batch {

struct LogArgs {
  const char* call;
  const kvBatch* batch = nullptr;
  const int* ids = nullptr;
  int n = 0;
  bool has_ids = false;  // the call takes an id list
  const int* keyframe = nullptr;
  int nkeyframe = -1;  // -1: the call takes no keyframe list
  const char* name = nullptr;
  const kvModel* const* models = nullptr;
  int nmodels = -1;  // -1: the call takes no model list
  const kvbRolloutRecord* recs = nullptr;
  int nrec = 0;
};

// Appends an entry; `values` are (key, value) pairs ending with a null key.
struct LogValue {
  const char* key;
  int64_t value;
};
void LogCall(const LogArgs& args, const LogValue* values);

void CountDelete();

}  // namespace kinevo::batch
