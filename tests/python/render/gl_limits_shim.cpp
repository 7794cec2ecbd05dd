// A driver of smaller texture limits, for children started with this library in LD_PRELOAD:
// glGetIntegerv answers as the driver does, except that GL_MAX_TEXTURE_SIZE and
// GL_MAX_CUBE_MAP_TEXTURE_SIZE give KV_GL_MAX_TEXTURE_SIZE and KV_GL_MAX_CUBE_MAP_TEXTURE_SIZE
// where those are set. Only callers that link glGetIntegerv see it: the renderer's probe of the
// limits does, Filament (which loads its GL functions through GLX) does not.
#include <dlfcn.h>

#include <cstdlib>

namespace {

using GetIntegerv = void (*)(unsigned, int*);

constexpr unsigned kMaxTextureSize = 0x0D33;
constexpr unsigned kMaxCubeMapTextureSize = 0x851C;

}  // namespace

extern "C" __attribute__((visibility("default"))) void glGetIntegerv(unsigned name, int* data) {
  static const auto driver = reinterpret_cast<GetIntegerv>(dlsym(RTLD_NEXT, "glGetIntegerv"));
  if (driver) driver(name, data);
  const char* value = name == kMaxTextureSize ? std::getenv("KV_GL_MAX_TEXTURE_SIZE")
                      : name == kMaxCubeMapTextureSize
                          ? std::getenv("KV_GL_MAX_CUBE_MAP_TEXTURE_SIZE")
                          : nullptr;
  if (value && data) *data = std::atoi(value);
}
