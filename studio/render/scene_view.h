// What the render context needs of a scene: one preparation per frame with all of the scene's
// requests, then one draw per request inside the open frame.
#pragma once

#include <span>

#include "studio/render/render_types.h"

namespace filament {
class Renderer;
}

namespace kinevo {

class SceneView {
 public:
  virtual ~SceneView() = default;

  // Called once per frame, before any drawing, with every request of this scene in input order.
  virtual void PrepareToRender(std::span<const kvrfRenderRequest_* const> requests) = 0;

  // Draws one request into the frame the renderer has open.
  virtual void Render(filament::Renderer* renderer, const kvrfRenderRequest_& request) = 0;
};

}  // namespace kinevo
