// An offscreen destination of render requests: a Filament render target whose colour attachment 0
// and depth attachment are renderer textures. Its colour attachment can be read back.
#pragma once

#include <cstdint>

#include "studio/render/engine_ptr.h"
#include "studio/render/render_types.h"
#include "studio/render/texture.h"

namespace filament {
class Engine;
class Renderer;
class RenderTarget;
}  // namespace filament

namespace kinevo {

class RenderTarget {
 public:
  RenderTarget(filament::Engine* engine, const kvrfRenderTargetConfig_& config);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Re-creates the attachments for a new size; a non-positive size leaves none.
  void Resize(int32_t width, int32_t height);

  // Queues a read-back of the whole colour attachment into `buffer`, which must hold exactly
  // width x height x bytes-per-pixel bytes. Returns whether the read was queued.
  bool ReadPixels(filament::Renderer* renderer, void* buffer, uint64_t byte_count);

  const kvrfRenderTargetConfig_& config() const { return config_; }
  filament::RenderTarget* engine_target() const { return target_.get(); }
  kvrfTexture_* color_texture() const { return color_.get(); }
  kvrfTexture_* depth_texture() const { return depth_.get(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

 private:
  void ReleaseAttachments();

  filament::Engine* engine_;
  kvrfRenderTargetConfig_ config_;
  // In build order: the engine target goes before the textures it draws into.
  TexturePtr color_;
  TexturePtr depth_;
  EnginePtr<filament::RenderTarget> target_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace kinevo
