#include "studio/render/filament_compat.h"

#include <unordered_map>

namespace kinevo::compat {

namespace {
// All renderer calls come from the thread that drives the render contexts.
std::unordered_map<const filament::Renderer*, ClearOptions>& Remembered() {
  static std::unordered_map<const filament::Renderer*, ClearOptions> options;
  return options;
}
}  // namespace

void SetClearOptions(filament::Renderer* renderer, const ClearOptions& options) {
  Remembered()[renderer] = options;
  filament::Renderer::ClearOptions engine_options;
  engine_options.clearColor = {options.color[0], options.color[1], options.color[2],
                               options.color[3]};
  engine_options.clear = options.clear;
  engine_options.discard = options.discard;
  renderer->setClearOptions(engine_options);
}

ClearOptions GetClearOptions(const filament::Renderer* renderer) {
  const auto it = Remembered().find(renderer);
  return it == Remembered().end() ? ClearOptions{} : it->second;
}

void ForgetClearOptions(const filament::Renderer* renderer) {
  Remembered().erase(renderer);
}

}  // namespace kinevo::compat
