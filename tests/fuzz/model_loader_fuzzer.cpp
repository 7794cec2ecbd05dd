// The engine's model loaders: the input as a JSON description, as a saved model and as a model
// file (read through a virtual file system, with the file's text check). Errors return (as for a
// C caller); a loaded model must be valid, and its data is made within a memory limit below
// libFuzzer's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <kinevo/kinevo.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KINEVO_MEMORY_LIMIT", "256M", 1);
  kvu_setErrorMode(kvERRMODE_RETURN);
  kvu_setLogHandler([](const kvLogRecord*) {});  // keep the output quiet
  return 0;
}

namespace {

void Use(kvModel* m) {
  if (!m) return;
  if (kv_validateModel(m, nullptr, 0) != 0) std::abort();  // loaders return only valid models
  kv_deleteData(kv_makeData(m));
  kv_deleteModel(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char error[256];
  const std::string text(reinterpret_cast<const char*>(data), size);
  Use(kv_parseModel(text.c_str(), error, sizeof(error)));
  if (kvSpec* spec = kv_parseSpec(text.c_str(), error, sizeof(error))) {
    Use(kv_compile(spec, error, sizeof(error)));
    kv_deleteSpec(spec);
  }
  if (size <= 0x7fffffff) {
    Use(kv_loadModelBuffer(data, static_cast<int>(size), error, sizeof(error)));
    kvVFS vfs;
    kv_defaultVFS(&vfs);
    if (kv_addBufferVFS(&vfs, "model.json", data, static_cast<int>(size)) == 0) {
      Use(kv_loadModel("model.json", &vfs, error, sizeof(error)));
    }
    kv_deleteVFS(&vfs);
  }
  return 0;
}
