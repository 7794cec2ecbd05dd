#include "studio/render/driver_environment.h"

#include <stdlib.h>

namespace kinevo {

namespace {

constexpr const char* kExtensionOverride = "MESA_EXTENSION_OVERRIDE";

}  // namespace

void SetDriverEnvironment() {
  // setenv takes the environment's lock even when it leaves a set variable alone.
  if (getenv(kExtensionOverride)) return;
  setenv(kExtensionOverride, "-GL_EXT_shader_framebuffer_fetch", /*overwrite=*/0);
}

ForkHandlers DriverEnvironmentForkHandlers() {
  return {&SetDriverEnvironment, nullptr, nullptr};
}

}  // namespace kinevo
