#include "studio/render/engine_churn.h"

#include <mutex>
#include <unordered_map>

#include <filament/Engine.h>
#include <kinevo/kv_log.h>

#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"
#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_process.h"
#include "studio/render/renderer_lock_knob.h"
#include "studio/render/report.h"

namespace kinevo {

namespace {

struct Churn {
  int pending = 0;
  int64_t textures = 0;
  bool drawing = false;
  bool flushing = false;
};

constinit std::mutex churn_mutex;
// Made as the library loads, never destroyed.
[[gnu::init_priority(
    kMadeAtLoad)]] NeverDestroyed<std::unordered_map<const filament::Engine*, Churn>>
    churn_by_engine;

std::mutex& ChurnMutex() {
  return churn_mutex;
}

std::unordered_map<const filament::Engine*, Churn>& Engines() {
  return *churn_by_engine;
}

}  // namespace

// No thread waits for anything, or calls out, while it holds the lock.
ForkHandlers EngineChurnForkHandlers() {
  return MutexHeldAcrossFork<&ChurnMutex>();
}

void NoteEngineChurn(filament::Engine* engine) {
  // A parent's engine, in a child made by fork(), has nobody to hand its commands to.
  if (!engine || EngineInherited(engine)) return;
  {
    std::lock_guard<std::mutex> lock(ChurnMutex());
    Churn& churn = Engines()[engine];
    if (++churn.pending < kChurnPerFlush || churn.drawing || churn.flushing) return;
    churn.pending = 0;
    churn.flushing = true;
  }
  // Outside the lock: the hand-over runs release callbacks, which may destroy more objects.
  {
    DriverWork work;  // the driver thread runs what was handed over
    engine->flushAndWait();
  }
  std::lock_guard<std::mutex> lock(ChurnMutex());
  Engines()[engine].flushing = false;
}

bool TakeTextureSlot(filament::Engine* engine) {
  {
    std::lock_guard<std::mutex> lock(ChurnMutex());
    Churn& churn = Engines()[engine];
    if (churn.textures < kMaxLiveTextures) {
      ++churn.textures;
      return true;
    }
  }
  ReportError("Too many textures: a render context holds at most %lld.",
              static_cast<long long>(kMaxLiveTextures));
  return false;
}

void ReturnTextureSlot(filament::Engine* engine) {
  {
    std::lock_guard<std::mutex> lock(ChurnMutex());
    Churn& churn = Engines()[engine];
    if (churn.textures > 0) --churn.textures;
  }
  NoteEngineChurn(engine);
}

int64_t LiveTextures(filament::Engine* engine) {
  std::lock_guard<std::mutex> lock(ChurnMutex());
  PassLockKnob(RendererLock::ENGINE_CHURN);
  const auto it = Engines().find(engine);
  return it == Engines().end() ? 0 : it->second.textures;
}

void ForgetEngineChurn(filament::Engine* engine) {
  std::lock_guard<std::mutex> lock(ChurnMutex());
  Engines().erase(engine);
}

EngineDrawing::EngineDrawing(filament::Engine* engine) : engine_(engine) {
  std::lock_guard<std::mutex> lock(ChurnMutex());
  Churn& churn = Engines()[engine_];
  churn.drawing = true;
  churn.pending = 0;  // the frame's own waits hand everything over
}

EngineDrawing::~EngineDrawing() {
  std::lock_guard<std::mutex> lock(ChurnMutex());
  Engines()[engine_].drawing = false;
}

}  // namespace kinevo
