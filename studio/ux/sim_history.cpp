/*
 * Keeps recent simulation states in a ring of equally sized frames, so that the user can go back
 * to one and continue from there. The ring must be sized, as ResetHistory does, before
 * RecordHistory can store anything; LoadHistoryFrame puts a stored state back into the data.
 * Offset 0 is the newest state and negative offsets are older. The offset left by a load decides
 * where the next record continues.
 */
#include "studio/ux/sim_history.h"

#include <algorithm>

namespace kinevo::studio {

// state_size must be at least 1, because the frame's byte size is a divisor; Init checks that.
// With state_size 100 (800 bytes), max_history 2000 and max_bytes 1000000, the result is 1250. It
// is at least 1, even if one frame exceeds max_bytes.
int32_t SimHistory::FrameCount(int32_t state_size, int32_t max_history, int32_t max_bytes) {
  // 64-bit products: a negative max_history must not overflow where the 32-bit sizing would
  // give the same frame count for every other input.
  const int64_t bytes = static_cast<int64_t>(state_size) * static_cast<int64_t>(sizeof(double));
  int64_t n = INT32_MAX / bytes;
  n = std::min<int64_t>(n, max_history);
  const int64_t total = std::min<int64_t>(n * bytes, max_bytes);
  n = total / bytes;
  return static_cast<int32_t>(std::max<int64_t>(1, n));
}

bool SimHistory::Init(int32_t state_size, int32_t max_history, int32_t max_bytes) {
  if (state_size < 1 || state_size > kHistoryMaxStateSize) return false;
  frames.resize(FrameCount(state_size, max_history, max_bytes));
  for (auto& frame : frames) frame.resize(state_size, 0.0);
  head = 0;
  index = 0;
  size = 0;
  return true;
}

void SimHistory::SetIndex(int32_t offset) {
  if (frames.empty() || size <= 0) return;
  index = ClampHistoryOffset(offset, size);
}

void SimHistory::SetSize(int32_t n) {
  size = std::clamp(n, 0, Capacity());
  index = ClampHistoryOffset(index, size);
}

// `head` is the next slot to write, so the newest state lies just before it. Adding the capacity
// keeps the sum from going negative: with capacity 5 and head 2, offset 0 gives slot 1 and offset
// -3 slot 3. The ring must not be empty.
int32_t SimHistory::SlotOf(int32_t offset) const {
  const int32_t capacity = Capacity();
  return (capacity + offset + head - 1) % capacity;
}

namespace {

// Writes the state into the next slot and mirrors the ring into the timeline (frames sized for
// the model's state).
void Append(SimHistory& history, TimelineState& timeline, const kvModel* m, kvData* d) {
  const int32_t capacity = history.Capacity();
  if (history.index != 0) {
    // The user scrubbed back and the simulation went on from there: drop the newer states.
    history.size += history.index;
    // With capacity 5, head 2, size 5 and index -3, size becomes 2 and head -1, which wraps to 4,
    // the slot after the one viewed.
    history.head += history.index;
    if (history.head < 0) history.head += capacity;
    history.index = 0;
  }
  if (capacity <= 0 || history.head >= capacity) return;
  std::vector<double>& frame = history.frames[history.head];
  history.head = (history.head + 1) % capacity;
  history.size = std::min(history.size + 1, capacity);
  if (frame.empty()) return;
  kv_getState(m, d, frame.data(), kHistoryStateSig);
  timeline.sim_head_time = d->time;
  timeline.history_size = std::max(history.size, 0);
  timeline.history_index = ClampHistoryOffset(history.index, timeline.history_size);
}

// Init gives all frames one size, so the first stands for all. An empty ring counts as fitting;
// Append then records nothing.
bool FramesFit(const SimHistory& history, int32_t state_size) {
  return history.frames.empty() || history.frames.front().size() == static_cast<size_t>(state_size);
}

}  // namespace

bool ResetHistory(SimHistory& history, TimelineState& timeline, const kvModel* m, kvData* d) {
  if (m == nullptr) return true;
  if (!history.Init(kv_stateSize(m, kHistoryStateSig), kHistoryMaxFrames, kHistoryMaxBytes)) {
    return false;
  }
  timeline = TimelineState{};
  if (d != nullptr) Append(history, timeline, m, d);
  return true;
}

bool RecordHistory(SimHistory& history, TimelineState& timeline, const kvModel* m, kvData* d) {
  if (m == nullptr || d == nullptr) return true;
  if (!FramesFit(history, kv_stateSize(m, kHistoryStateSig))) {
    return ResetHistory(history, timeline, m, d);
  }
  Append(history, timeline, m, d);
  return true;
}

LoadStatus LoadHistoryFrame(SimHistory& history, const kvModel* m, kvData* d, int32_t offset) {
  if (m == nullptr || d == nullptr || history.frames.empty() || history.size <= 0) {
    return LoadStatus::SKIPPED;
  }
  if (!FramesFit(history, kv_stateSize(m, kHistoryStateSig))) return LoadStatus::SIZE_MISMATCH;
  history.index = ClampHistoryOffset(offset, history.size);
  const std::vector<double>& frame = history.frames[history.SlotOf(history.index)];
  if (frame.empty()) return LoadStatus::SKIPPED;
  kv_setState(m, d, frame.data(), kHistoryStateSig);
  kv_forward(m, d);
  return LoadStatus::LOADED;
}

}  // namespace kinevo::studio
