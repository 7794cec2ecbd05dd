// The most recent simulation states, kept in a ring of fixed-size frames so that the user can
// scrub back in time, and the functions that record into it and load from it.
#pragma once

#include <kinevo/kinevo.h>

#include <cstdint>
#include <vector>

#include "studio/ux/ux_state.h"

namespace kinevo::studio {

// Every frame holds the engine state of these components (all of them).
inline constexpr unsigned int kHistoryStateSig = 0x7fff;
// Limits that ResetHistory sizes a history with.
inline constexpr int32_t kHistoryMaxFrames = 2000;
inline constexpr int32_t kHistoryMaxBytes = 100'000'000;
// The largest state whose frame size in bytes fits a 32-bit signed integer.
inline constexpr int32_t kHistoryMaxStateSize = INT32_MAX / static_cast<int32_t>(sizeof(double));

class SimHistory {
 public:
  // Sizes the ring for states of `state_size` numbers: as many frames as max_history and
  // max_bytes allow, and at least one. Existing frames are kept and resized (their values stay,
  // new values are 0); head, index and size become 0. A state_size below 1 or above
  // kHistoryMaxStateSize is refused: nothing changes and the result is false.
  bool Init(int32_t state_size, int32_t max_history, int32_t max_bytes);

  // The frame count that Init gives for these arguments (state_size must be accepted by Init).
  static int32_t FrameCount(int32_t state_size, int32_t max_history, int32_t max_bytes);

  int32_t GetIndex() const { return index; }
  // With no frames or no recorded state nothing changes; otherwise the index becomes `offset`
  // clamped to [1 - size, 0].
  void SetIndex(int32_t offset);
  int32_t Size() const { return size; }
  int32_t Capacity() const { return static_cast<int32_t>(frames.size()); }
  // The size becomes `n` clamped to [0, capacity]; the index follows it into [1 - size, 0].
  void SetSize(int32_t n);

  // Slot of the state at scrub offset `offset` (<= 0, >= 1 - capacity); needs frames.
  int32_t SlotOf(int32_t offset) const;

  std::vector<std::vector<double>> frames;  // the ring; its length is the capacity
  int32_t head = 0;                         // slot that receives the next recorded state
  int32_t index = 0;  // scrub offset of the viewed state: 0 is the newest, never positive
  int32_t size = 0;   // recorded states, at most the capacity
};

// Sizes `history` for the model's state (at most kHistoryMaxFrames frames and kHistoryMaxBytes
// bytes), clears the timeline and, when there is data, records the current state. Nothing happens
// without a model. False when the model's state is too large for a history (nothing changed).
bool ResetHistory(SimHistory& history, TimelineState& timeline, const kvModel* m, kvData* d);

// Appends the current state, first dropping the states newer than the viewed one when the user
// had scrubbed back, and moves the timeline to the new head. Nothing happens without a model and
// data. A history whose frames were sized for another state size (the model changed) is sized
// anew as ResetHistory does, so the state is never written past a frame. False when that resizing
// is refused.
bool RecordHistory(SimHistory& history, TimelineState& timeline, const kvModel* m, kvData* d);

enum class LoadStatus {
  LOADED,         // the frame was written into the data
  SKIPPED,        // no model, no data, no frames, nothing recorded, or an empty frame
  SIZE_MISMATCH,  // the frames hold states of another size than the model's; nothing changed
};

// Loads the state at scrub offset `offset` (clamped to [1 - size, 0] and stored as the history's
// index) into the data and recomputes the quantities derived from it.
LoadStatus LoadHistoryFrame(SimHistory& history, const kvModel* m, kvData* d, int32_t offset);

}  // namespace kinevo::studio
