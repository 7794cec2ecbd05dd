// Replaying the browser's input snapshots as Dear ImGui input events. Only state travels, so each
// snapshot is turned into the events that lead from the previous snapshot to it: a lost or merged
// browser event can never leave a key held.
#pragma once

#include <optional>

#include "studio/web/ui_input.h"

struct ImGuiIO;

namespace kinevo::studio {

// Queues the events that lead from `previous` to `current`: keys, modifiers, mouse buttons, the
// wheel movement and the typed characters, in that order. Without a previous snapshot, every held
// key and button is a press and the wheel totals are taken as they are, without a movement.
void ApplyInputRecord(ImGuiIO& io, const InputSnapshot* previous, const InputSnapshot& current);

// The framebuffer scale for a device pixel ratio: the ratio clamped to 0.5 to 4 on a 0.01 grid,
// or nothing when the ratio is not a finite positive number.
std::optional<float> FramebufferScaleFor(float pixel_ratio);

// The snapshots of one browser connection after another, replayed into one Dear ImGui context.
class InputReplay {
 public:
  // Releases every key and button held by the last snapshot replayed and removes the mouse; the
  // next snapshot then starts from nothing. Does nothing when there is no such snapshot.
  void Release(ImGuiIO& io);
  // Applies one snapshot: display size, pixel ratio, macOS key behaviour, mouse position and the
  // events from the previous snapshot.
  void Replay(ImGuiIO& io, const InputSnapshot& snapshot);

  bool has_previous() const { return have_previous_; }

 private:
  InputSnapshot previous_;  // the neutral snapshot until the first one is replayed
  bool have_previous_ = false;
};

}  // namespace kinevo::studio
