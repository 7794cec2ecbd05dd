// The Studio's interface state for one viewer: what the panels keep from one frame to the next.
// Python creates one UxState and passes the same object to the ux functions every frame; the
// panels receive the addresses of its members.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinevo::studio {

// Number of entries of the speed selection; a speed index lies in 0 .. kSpeedCount - 1.
inline constexpr int32_t kSpeedCount = 31;

// Camera selections below 0: the free camera in tumble mode (the default), in fly mode, and the
// tracking camera. 0 and above select a model camera.
inline constexpr int32_t kTumbleCameraIndex = -3;
inline constexpr int32_t kFreeCameraIndex = -2;
inline constexpr int32_t kTrackingCameraIndex = -1;

inline constexpr size_t kWatchFieldNameSize = 256;

// The timeline block: where the history ring stands, as the timeline shows it, then the
// scrubber's own working fields. Handed to the Studio interface as one block.
struct TimelineState {
  double sim_head_time = 0.0;      // simulation time of the newest recorded state
  int32_t history_size = 0;        // recorded states
  int32_t history_index = 0;       // scrub offset: 0 is the newest, down to 1 - history_size
  float left_label_width = 0.0f;   // widest left label so far, in pixels
  float right_label_width = 0.0f;  // widest right label so far, in pixels
  bool dragging = false;           // a knob drag is in progress
  float drag_offset = 0.0f;        // knob centre to mouse when the drag began
};

// The view gizmo's running camera transition, in degrees.
struct ViewTransition {
  double start_time = -1.0;  // Dear ImGui time at the start; -1 while no transition runs
  double start_azimuth = 0.0;
  double start_elevation = 0.0;
  double target_azimuth = 0.0;
  double target_elevation = 0.0;
};

struct UxState {
  int32_t speed_index = 0;
  std::vector<double> state;
  int32_t state_sig = 0;
  char watch_field_name[kWatchFieldNameSize] = {};
  int32_t watch_field_index = 0;
  int32_t camera_index = kTumbleCameraIndex;
  ViewTransition gizmo_transition;
  int32_t key_idx = -1;
  int32_t nthread = 0;
  bool update_threadpool = false;
  TimelineState timeline;
};

// `offset` clamped to [1 - size, 0]; 0 when size is 0 or less.
int32_t ClampHistoryOffset(int32_t offset, int32_t size);

// Stores max(0, size), then keeps history_index within [1 - size, 0].
void SetHistorySize(TimelineState& timeline, int32_t size);
// Stores index clamped to [1 - history_size, 0] (0 while the history is empty).
void SetHistoryIndex(TimelineState& timeline, int32_t index);

// At most 255 bytes of `name`, ending at its first zero character and cut at a UTF-8 character
// boundary.
void SetWatchFieldName(UxState& ux, std::string_view name);
std::string GetWatchFieldName(const UxState& ux);

}  // namespace kinevo::studio
