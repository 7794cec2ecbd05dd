// What the renderer keeps of a frame where Filament 1.9.25 keeps nothing: the clear options it
// last set and the time between finished frames. Plain values, free of Filament, so that the
// render context's header needs no Filament header.
#pragma once

#include <chrono>
#include <cstdint>

namespace kinevo::compat {

// Renderer::ClearOptions has no clearStencil and no getter in 1.9.25: the options are set through
// SetClearOptions, which remembers them per renderer for GetClearOptions (passes that clear
// differently put them back afterwards). The stencil value is kept but reaches no clear.
struct ClearOptions {
  float color[4] = {0, 0, 0, 1};
  uint8_t stencil = 0;
  bool clear = true;
  bool discard = true;
};

// Renderer::getFrameInfoHistory is newer. Without GPU timings the frame rate is taken from the
// wall-clock time between the ends of the last two finished frames.
class FrameClock {
 public:
  void FrameFinished() {
    const auto now = std::chrono::steady_clock::now();
    if (has_last_)
      last_duration_ns_ = std::chrono::duration<double, std::nano>(now - last_).count();
    last_ = now;
    has_last_ = true;
  }
  // Frames per second of the last finished frame; 0 while unknown.
  double FrameRate() const { return last_duration_ns_ > 0 ? 1e9 / last_duration_ns_ : 0.0; }

 private:
  std::chrono::steady_clock::time_point last_{};
  bool has_last_ = false;
  double last_duration_ns_ = 0;
};

}  // namespace kinevo::compat
