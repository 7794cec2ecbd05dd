// The client camera message "KVCC": the browser's camera as one fixed 72-byte record, and the same
// record built from an engine camera.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <kinevo/kv_visual.h>

namespace kinevo::studio {

inline constexpr size_t kClientCameraSize = 72;
inline constexpr std::array<uint8_t, 4> kClientCameraMagic = {'K', 'V', 'C', 'C'};

// The message's fields at their wire offsets; the fields from `type` on are the engine camera's.
struct ClientCameraMessage {
  uint8_t magic[4];
  uint32_t generation;
  int32_t type;
  int32_t fixedcamid;
  int32_t trackbodyid;
  int32_t orthographic;
  double lookat[3];
  double distance;
  double azimuth;
  double elevation;
};
static_assert(sizeof(ClientCameraMessage) == kClientCameraSize);
static_assert(offsetof(ClientCameraMessage, lookat) == 24);
static_assert(offsetof(ClientCameraMessage, elevation) == 64);

// The message when it is exactly 72 bytes with the magic and finite numbers; nothing otherwise.
// The camera type and the ids are taken as they stand, as an engine camera holds them: whoever
// copies them into an engine camera checks them against the model first.
std::optional<ClientCameraMessage> ParseClientCamera(std::span<const uint8_t> message);

// The message for an engine camera, carrying `generation`.
std::array<uint8_t, kClientCameraSize> SerializeClientCamera(const kvvCamera& camera,
                                                             uint32_t generation);

}  // namespace kinevo::studio
