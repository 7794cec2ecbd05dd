// Fuzzes the client camera message parser: any bytes give a message or nothing, and a message
// holds only finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "studio/web/client_camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kinevo::studio::ParseClientCamera;
  const auto message = ParseClientCamera(std::span<const uint8_t>(data, size));
  if (!message) return 0;
  if (size != kinevo::studio::kClientCameraSize) std::abort();
  for (double v : {message->lookat[0], message->lookat[1], message->lookat[2], message->distance,
                   message->azimuth, message->elevation}) {
    if (!std::isfinite(v)) std::abort();
  }
  // What parses is written back unchanged apart from the fields the engine camera holds.
  kvvCamera camera{};
  camera.type = message->type;
  camera.fixedcamid = message->fixedcamid;
  camera.trackbodyid = message->trackbodyid;
  camera.orthographic = message->orthographic;
  for (int i = 0; i < 3; ++i) camera.lookat[i] = message->lookat[i];
  camera.distance = message->distance;
  camera.azimuth = message->azimuth;
  camera.elevation = message->elevation;
  const auto again = kinevo::studio::SerializeClientCamera(camera, message->generation);
  for (size_t i = 0; i < again.size(); ++i) {
    if (again[i] != data[i]) std::abort();
  }
  return 0;
}
