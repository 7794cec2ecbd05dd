// The root of the renderer: one Filament engine with its renderer, a window swap chain and an
// offscreen swap chain, and the frame counter. Render() draws one whole frame from a list of
// requests and returns its number.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "studio/render/engine_ptr.h"
#include "studio/render/frame_state.h"
#include "studio/render/renderer.h"

namespace filament {
class Engine;
class Renderer;
class SwapChain;
namespace backend {
enum class Backend : uint8_t;
}  // namespace backend
}  // namespace filament

namespace kinevo {

class DriverTail;
class MaterialInstanceCache;
class ResourceLibrary;
class UniformBindingSync;

class RenderContext {
 public:
  // The clear step at the start of each frame.
  using ClearOptions = compat::ClearOptions;

  explicit RenderContext(const kvrfContextConfig_& config);
  // The same with an explicit Filament back end (the NOOP back end draws nothing and needs no
  // display; logic tests and tools use it).
  RenderContext(const kvrfContextConfig_& config, filament::backend::Backend backend);
  ~RenderContext();
  RenderContext(const RenderContext&) = delete;
  RenderContext& operator=(const RenderContext&) = delete;

  uint64_t Render(std::span<const kvrfRenderRequest_> requests,
                  std::span<const kvrfReadPixelsRequest_> reads);
  // Counts the frame of a render call whose requests were refused before it reached Render, as
  // Render counts one that draws nothing; returns its number.
  uint64_t CountRefusedFrame() { return ++frame_count_; }
  void GetFrameStats(uint64_t frame, kvrfFrameStats_* stats) const;
  void WaitForFrame(uint64_t frame);
  void Flush();

  filament::Engine* engine() const { return engine_.get(); }
  filament::Renderer* renderer() const { return renderer_.get(); }
  ResourceLibrary* library() const { return library_.get(); }
  MaterialInstanceCache* cache() const { return cache_.get(); }
  const kvrfContextConfig_& config() const { return config_; }
  filament::backend::Backend backend() const { return backend_; }
  const ClearOptions& clear_options() const { return clear_; }
  void SetClearOptions(const ClearOptions& options);
  void SetClearColor(const float rgba[4]);

  uint64_t frame_count() const { return frame_count_; }
  uint64_t completed_frame() const { return completed_frame_; }
  filament::SwapChain* window_swap_chain() const { return window_swap_chain_.get(); }
  filament::SwapChain* offscreen_swap_chain() const { return offscreen_swap_chain_.get(); }
  int32_t window_width() const { return window_width_; }
  int32_t window_height() const { return window_height_; }
  int32_t offscreen_width() const { return offscreen_width_; }
  int32_t offscreen_height() const { return offscreen_height_; }

 private:
  void Create();
  // Makes the engine; returns why it cannot be made, or empty. Reports nothing.
  std::string MakeEngine();
  // Waits for the engine to run everything queued, as driver work that a fork waits for.
  void WaitForDriver();
  void WaitForEngine();
  // Reports the X errors that the engine's work met since the last look (OpenGL only).
  void ReportXErrors();
  void UpdateSwapChains(std::span<const kvrfRenderRequest_> requests);
  void PrepareScenes(std::span<const kvrfRenderRequest_> requests);
  // Draws the requests in order, reading each target request's pixels into the read request's
  // buffer; returns whether the last read was queued (the buffer ends with the last pixels).
  bool DrawRequests(std::span<const kvrfRenderRequest_> requests,
                    const kvrfReadPixelsRequest_* read, bool* read_reported);

  kvrfContextConfig_ config_;
  filament::backend::Backend backend_;
  // In build order: everything the engine made is released before the engine.
  OwnedEngine engine_;
  // The frames the engine's driver thread may still be running.
  std::unique_ptr<DriverTail> tail_;
  EnginePtr<filament::Renderer> renderer_;
  EnginePtr<filament::SwapChain> window_swap_chain_;
  EnginePtr<filament::SwapChain> offscreen_swap_chain_;
  std::unique_ptr<ResourceLibrary> library_;
  std::unique_ptr<MaterialInstanceCache> cache_;
  std::unique_ptr<UniformBindingSync> uniform_sync_;
  int32_t window_width_ = 0;
  int32_t window_height_ = 0;
  int32_t offscreen_width_ = 0;
  int32_t offscreen_height_ = 0;
  uint64_t frame_count_ = 0;
  uint64_t completed_frame_ = 0;
  ClearOptions clear_;
  compat::FrameClock frame_clock_;
};

// Filament back end of a graphics API. Vulkan crashes on the platforms this build targets, so
// the default resolves to OpenGL; unknown values are reported and fall back to OpenGL.
filament::backend::Backend BackendOfGraphicsApi(int32_t graphics_api);

}  // namespace kinevo
