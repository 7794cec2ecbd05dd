// The viewer state payload "KVWS": one simulation state with the camera, perturbation, visual
// options, the model's option, visual and statistic blocks, the render flags, the Studio's extra
// geoms and the viewer's input state, in one byte string for the web viewer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <kinevo/kv_model.h>
#include <kinevo/kv_visual.h>

namespace kinevo::studio {

// The viewer's input state; its wire form is the struct's memory image in little-endian order.
struct ViewerInputState {
  int32_t mouse_focus = 0;  // a flag: 0 or 1 when made by the constructor
  int32_t camera_index = 0;
  int32_t keyboard_focus = 0;  // a flag: 0 or 1 when made by the constructor
  uint32_t camera_generation = 0;
};
static_assert(sizeof(ViewerInputState) == 16);

enum class StatePayloadSection : uint32_t {
  Physics = 1,
  Viewer = 2,
  ExtraGeoms = 3,
  ViewerInput = 4,
};

inline constexpr std::array<uint8_t, 4> kStatePayloadMagic = {'K', 'V', 'W', 'S'};
inline constexpr uint16_t kStatePayloadVersion = 1;
inline constexpr size_t kMaxExtraGeoms = 1024;
inline constexpr size_t kRenderFlagCount = 12;

inline constexpr size_t kStatePayloadHeaderSize = 12;
inline constexpr size_t kSectionHeaderSize = 8;
inline constexpr size_t kViewerInputSize = 16;

// Body offsets of the Viewer section.
inline constexpr size_t kViewerCameraAt = 0;
inline constexpr size_t kViewerPerturbAt = kViewerCameraAt + sizeof(kvvCamera);
inline constexpr size_t kViewerVisOptionAt = kViewerPerturbAt + sizeof(kvvPerturb);
inline constexpr size_t kViewerModelOptionAt = kViewerVisOptionAt + sizeof(kvvOption);
inline constexpr size_t kViewerModelVisualAt = kViewerModelOptionAt + sizeof(kvOption);
inline constexpr size_t kViewerModelStatisticAt = kViewerModelVisualAt + sizeof(kvVisual);
inline constexpr size_t kViewerRenderFlagsAt = kViewerModelStatisticAt + sizeof(kvStatistic);
inline constexpr size_t kViewerBodySize = kViewerRenderFlagsAt + kRenderFlagCount;
static_assert(kViewerPerturbAt == 72 && kViewerVisOptionAt == 216 && kViewerModelOptionAt == 308 &&
                  kViewerModelVisualAt == 612 && kViewerModelStatisticAt == 1244 &&
                  kViewerRenderFlagsAt == 1300 && kViewerBodySize == 1312,
              "version 1 of the state payload depends on the engine structs' sizes");

// Everything but the state bytes in a payload with the full set of extra geoms.
inline constexpr size_t kStatePayloadMaxOverhead =
    kStatePayloadHeaderSize + (kSectionHeaderSize + 4) + (kSectionHeaderSize + kViewerBodySize) +
    (kSectionHeaderSize + kMaxExtraGeoms * sizeof(kvvGeom)) +
    (kSectionHeaderSize + kViewerInputSize);
static_assert(kStatePayloadMaxOverhead == 263520);

// The longest state that a payload carries: the Physics section's length (state + 4) is 32-bit.
inline constexpr size_t kMaxPhysicsStateSize = 0xFFFFFFFFu - 4;

// The payload size for a state of `n` bytes with the full set of extra geoms: a buffer of this
// size holds any payload of that state. Throws std::length_error when the sum does not fit.
size_t MaxStatePayloadSize(size_t n);

// The 16-byte wire form of the input state.
std::array<uint8_t, kViewerInputSize> EncodeViewerInput(const ViewerInputState& input);

// The blocks of the Viewer section: the engine structs, copied byte for byte.
struct ViewerBlocks {
  const kvvCamera& camera;
  const kvvPerturb& perturb;
  const kvvOption& vis_options;
  const kvOption& model_option;
  const kvVisual& model_visual;
  const kvStatistic& model_statistic;
};

// Builds a payload. Only the first 12 render flags and the first 1024 geoms are written; a payload
// without geoms has no ExtraGeoms section. Throws std::length_error when the state is longer than
// kMaxPhysicsStateSize.
std::vector<uint8_t> SerializeStatePayload(uint32_t model_crc32, int32_t physics_spec,
                                           std::span<const uint8_t> physics_state,
                                           const ViewerBlocks& viewer,
                                           std::span<const uint8_t> render_flags,
                                           std::span<const kvvGeom> extra_geoms,
                                           const ViewerInputState& viewer_input);

}  // namespace kinevo::studio
