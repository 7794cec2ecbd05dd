// A scene that records what the render context asks of it, in one log shared by all scenes.
#pragma once

#include <string>
#include <vector>

#include "studio/render/render_context.h"
#include "studio/render/scene_view.h"

class RecordingScene : public kinevo::SceneView {
 public:
  RecordingScene(std::string name, kinevo::RenderContext& context)
      : SceneView(context.library(), context.cache()), name_(std::move(name)) {}

  // The function-local static is created on the first call and outlives every scene, so entries
  // carry over between tests until a caller clears them through this reference.
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }

  // Viewport.left tells requests apart: scene "a" with requests at 0 and 64 logs "prepare a 0 64".
  void PrepareToRender(std::span<const kvrfRenderRequest_* const> requests) override {
    std::string entry = "prepare " + name_;
    for (const kvrfRenderRequest_* request : requests) {
      entry += " " + std::to_string(request->viewport.left);
    }
    Log().push_back(entry);
  }

  void Render(filament::Renderer*, const kvrfRenderRequest_& request) override {
    Log().push_back("render " + name_ + " " + std::to_string(request.viewport.left));
  }

 private:
  std::string name_;
};
