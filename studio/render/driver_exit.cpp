#include "studio/render/driver_exit.h"

#include "platform/process/forked_exit.h"
#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_process.h"

namespace kinevo {

bool EndDriverWorkForExit(std::chrono::steady_clock::time_point deadline) {
  EndThisForkedChildFirstAtExit();
  CloseDriverWorkForExit();
  const bool ended = WaitForDriverWorkToEnd(deadline);
  // Counted once no stretch runs: an engine is forgotten only inside the stretch that ends it.
  return ended && EnginesAliveHere() == 0;
}

}  // namespace kinevo
