#pragma once
// The session handshake: the browser's Hello and the viewer's fixed reply.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kinevo::studio {

// size 8, flags 0, kind Hello, version 1.
inline constexpr std::array<uint8_t, 8> kHelloReply = {8, 0, 0, 0, 0, 0, 1, 1};

// Why a browser's Hello is refused, or nothing when it is accepted. The checks run in a fixed
// order and the first failure names the reason; the browser's flags are never read.
std::optional<std::string> HelloRefusal(std::span<const uint8_t> message);

}  // namespace kinevo::studio
