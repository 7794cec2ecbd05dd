/*
 * Converts between an engine camera and its fixed-size little-endian record. Both directions use
 * the same offset table and go field by field, so the result does not depend on the host's byte
 * order. Parsing checks size, then magic, then that the decoded numbers are finite, and yields
 * nothing at the first failure.
 */
#include "studio/web/client_camera.h"

#include <algorithm>
#include <cmath>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

constexpr size_t kGenerationAt = 4;
constexpr size_t kTypeAt = 8;
constexpr size_t kFixedCamIdAt = 12;
constexpr size_t kTrackBodyIdAt = 16;
constexpr size_t kOrthographicAt = 20;
// Three doubles at 24, 32 and 40, which puts the distance at 48. The last field starts at 64 and
// ends at 72, the full record size.
constexpr size_t kLookatAt = 24;
constexpr size_t kDistanceAt = 48;
constexpr size_t kAzimuthAt = 56;
constexpr size_t kElevationAt = 64;

int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(wire::GetU32(p));
}

// The cast keeps the bit pattern: -1 is written as four 0xFF bytes, and GetI32 reads it back as
// -1.
void PutI32(uint8_t* p, int32_t v) {
  wire::PutU32(p, static_cast<uint32_t>(v));
}

}  // namespace

std::optional<ClientCameraMessage> ParseClientCamera(std::span<const uint8_t> message) {
  // Must come first: the exact size keeps the magic comparison and all fixed-offset reads below
  // inside the message.
  if (message.size() != kClientCameraSize) return std::nullopt;
  const uint8_t* p = message.data();
  if (!std::equal(kClientCameraMagic.begin(), kClientCameraMagic.end(), p)) return std::nullopt;

  ClientCameraMessage out{};
  std::copy(kClientCameraMagic.begin(), kClientCameraMagic.end(), out.magic);
  out.generation = wire::GetU32(p + kGenerationAt);
  out.type = GetI32(p + kTypeAt);
  out.fixedcamid = GetI32(p + kFixedCamIdAt);
  out.trackbodyid = GetI32(p + kTrackBodyIdAt);
  out.orthographic = GetI32(p + kOrthographicAt);
  for (size_t i = 0; i < 3; ++i) out.lookat[i] = wire::GetF64(p + kLookatAt + 8 * i);
  out.distance = wire::GetF64(p + kDistanceAt);
  out.azimuth = wire::GetF64(p + kAzimuthAt);
  out.elevation = wire::GetF64(p + kElevationAt);

  // Any bit pattern decodes to some double, so NaN and infinity have to be rejected after
  // decoding.
  for (double v :
       {out.lookat[0], out.lookat[1], out.lookat[2], out.distance, out.azimuth, out.elevation}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return out;
}

std::array<uint8_t, kClientCameraSize> SerializeClientCamera(const kvvCamera& camera,
                                                             uint32_t generation) {
  std::array<uint8_t, kClientCameraSize> out{};
  uint8_t* p = out.data();
  std::copy(kClientCameraMagic.begin(), kClientCameraMagic.end(), p);
  wire::PutU32(p + kGenerationAt, generation);
  PutI32(p + kTypeAt, camera.type);
  PutI32(p + kFixedCamIdAt, camera.fixedcamid);
  PutI32(p + kTrackBodyIdAt, camera.trackbodyid);
  PutI32(p + kOrthographicAt, camera.orthographic);
  for (size_t i = 0; i < 3; ++i) wire::PutF64(p + kLookatAt + 8 * i, camera.lookat[i]);
  wire::PutF64(p + kDistanceAt, camera.distance);
  wire::PutF64(p + kAzimuthAt, camera.azimuth);
  wire::PutF64(p + kElevationAt, camera.elevation);
  return out;
}

}  // namespace kinevo::studio
