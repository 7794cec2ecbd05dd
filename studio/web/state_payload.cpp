/*
 * Builds the state payload as a 12-byte header followed by sections, each with its type and body
 * length in front. SerializeStatePayload checks the state's size first, reserves room for the
 * largest payload of that state, then appends the sections in a fixed order: physics, viewer,
 * extra geoms if there are some, and viewer input. Grow supplies the room for each piece, and its
 * pointer is filled before the next piece is added.
 */
#include "studio/web/state_payload.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

// Appends `n` zero bytes and returns where they start.
uint8_t* Grow(std::vector<uint8_t>& out, size_t n) {
  // The returned pointer holds only until the vector next reallocates.
  const size_t at = out.size();
  out.resize(at + n);
  return out.data() + at;
}

void AppendSectionHeader(std::vector<uint8_t>& out, StatePayloadSection type, uint32_t length) {
  uint8_t* p = Grow(out, kSectionHeaderSize);
  wire::PutU32(p, static_cast<uint32_t>(type));
  wire::PutU32(p + 4, length);
}

template <typename T>
void CopyBlock(uint8_t* body, size_t at, const T& block) {
  std::memcpy(body + at, &block, sizeof(T));
}

}  // namespace

size_t MaxStatePayloadSize(size_t n) {
  if (n > std::numeric_limits<size_t>::max() - kStatePayloadMaxOverhead) {
    throw std::length_error("physics state is too large for a state payload");
  }
  return n + kStatePayloadMaxOverhead;
}

// The casts keep the bits of negative values: a camera_index of -1 is written as 0xFFFFFFFF.
std::array<uint8_t, kViewerInputSize> EncodeViewerInput(const ViewerInputState& input) {
  std::array<uint8_t, kViewerInputSize> out{};
  wire::PutU32(out.data(), static_cast<uint32_t>(input.mouse_focus));
  wire::PutU32(out.data() + 4, static_cast<uint32_t>(input.camera_index));
  wire::PutU32(out.data() + 8, static_cast<uint32_t>(input.keyboard_focus));
  wire::PutU32(out.data() + 12, input.camera_generation);
  return out;
}

std::vector<uint8_t> SerializeStatePayload(uint32_t model_crc32, int32_t physics_spec,
                                           std::span<const uint8_t> physics_state,
                                           const ViewerBlocks& viewer,
                                           std::span<const uint8_t> render_flags,
                                           std::span<const kvvGeom> extra_geoms,
                                           const ViewerInputState& viewer_input) {
  const size_t n = physics_state.size();
  // This must come before the Physics header, where n + 4 is narrowed to 32 bits and a longer
  // state would wrap.
  if (n > kMaxPhysicsStateSize) {
    throw std::length_error("physics state is too large for a state payload");
  }
  const size_t geom_count = std::min(extra_geoms.size(), kMaxExtraGeoms);

  std::vector<uint8_t> out;
  out.reserve(MaxStatePayloadSize(n));

  uint8_t* header = Grow(out, kStatePayloadHeaderSize);
  std::copy(kStatePayloadMagic.begin(), kStatePayloadMagic.end(), header);
  wire::PutU16(header + 4, kStatePayloadVersion);
  // The section count must match what is appended below: the ExtraGeoms section is the optional
  // fourth. A 100-byte state without geoms gives 12 + 112 + 1320 + 24 = 1468 bytes in 3 sections.
  wire::PutU16(header + 6, geom_count > 0 ? 4 : 3);
  wire::PutU32(header + 8, model_crc32);

  AppendSectionHeader(out, StatePayloadSection::Physics, static_cast<uint32_t>(n + 4));
  // The spec is part of the section's body, hence the 4 added to its length.
  wire::PutU32(Grow(out, 4), static_cast<uint32_t>(physics_spec));
  if (n > 0) std::memcpy(Grow(out, n), physics_state.data(), n);

  AppendSectionHeader(out, StatePayloadSection::Viewer, kViewerBodySize);
  uint8_t* body = Grow(out, kViewerBodySize);
  CopyBlock(body, kViewerCameraAt, viewer.camera);
  CopyBlock(body, kViewerPerturbAt, viewer.perturb);
  CopyBlock(body, kViewerVisOptionAt, viewer.vis_options);
  CopyBlock(body, kViewerModelOptionAt, viewer.model_option);
  CopyBlock(body, kViewerModelVisualAt, viewer.model_visual);
  CopyBlock(body, kViewerModelStatisticAt, viewer.model_statistic);
  // Grow has zeroed the body, so with fewer than 12 flags given the remaining ones are written as
  // 0.
  const size_t flag_count = std::min(render_flags.size(), kRenderFlagCount);
  if (flag_count > 0) std::memcpy(body + kViewerRenderFlagsAt, render_flags.data(), flag_count);

  if (geom_count > 0) {
    // At most 1024 geoms of 256 bytes, 262144 bytes, so the 32-bit length cannot overflow.
    const size_t bytes = geom_count * sizeof(kvvGeom);
    AppendSectionHeader(out, StatePayloadSection::ExtraGeoms, static_cast<uint32_t>(bytes));
    std::memcpy(Grow(out, bytes), extra_geoms.data(), bytes);
  }

  AppendSectionHeader(out, StatePayloadSection::ViewerInput, kViewerInputSize);
  const auto input = EncodeViewerInput(viewer_input);
  std::memcpy(Grow(out, input.size()), input.data(), input.size());
  return out;
}

}  // namespace kinevo::studio
