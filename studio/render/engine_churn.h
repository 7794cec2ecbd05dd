// Filament queues the commands of the objects made and destroyed between frames until a frame ends
// or the engine is flushed, and its driver frees a destroyed object's handle only when it runs that
// command; textures also take handles from a fixed pool while they live. Filament 1.9.25 ends the
// process when its command buffer or a handle pool runs out, which a program that makes and drops
// objects without rendering (or keeps making textures) would reach. Objects note their churn here:
// every kChurnPerFlush notes the queued commands are handed over (never inside a frame, which
// hands them over when it ends), and textures beyond kMaxLiveTextures are refused.
#pragma once

#include <cstdint>

#include "platform/process/fork_handlers.h"

namespace filament {
class Engine;
}

namespace kinevo {

inline constexpr int kChurnPerFlush = 64;
inline constexpr int64_t kMaxLiveTextures = 3072;

// One object of `engine` made or destroyed.
void NoteEngineChurn(filament::Engine* engine);
// A texture is about to be made: false (reported) when `engine` holds kMaxLiveTextures already.
bool TakeTextureSlot(filament::Engine* engine);
void ReturnTextureSlot(filament::Engine* engine);
int64_t LiveTextures(filament::Engine* engine);
// Forgets an engine about to be destroyed.
void ForgetEngineChurn(filament::Engine* engine);
// The churn table's lock, held across fork(); a stretch of driver work may take it.
ForkHandlers EngineChurnForkHandlers();

// Marks `engine` as drawing a frame while it lives: churn waits for the frame's own hand-over.
class EngineDrawing {
 public:
  explicit EngineDrawing(filament::Engine* engine);
  ~EngineDrawing();
  EngineDrawing(const EngineDrawing&) = delete;
  EngineDrawing& operator=(const EngineDrawing&) = delete;

 private:
  filament::Engine* engine_;
};

}  // namespace kinevo
