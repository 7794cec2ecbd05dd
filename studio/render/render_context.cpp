#include "studio/render/render_context.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <filament/Engine.h>
#include <filament/Renderer.h>
#include <filament/SwapChain.h>
#include <kinevo/kv_log.h>

#include "platform/process/forked_exit.h"
#include "studio/render/build_or_release.h"
#include "studio/render/display_check.h"
#include "studio/render/driver_environment.h"
#include "studio/render/driver_fork_gate.h"
#include "studio/render/engine_churn.h"
#include "studio/render/engine_owned.h"
#include "studio/render/engine_process.h"
#include "studio/render/filament_compat.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/render_limits.h"
#include "studio/render/render_target.h"
#include "studio/render/renderer_lock_knob.h"
#include "studio/render/report.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "studio/render/uniform_binding_sync.h"

namespace kinevo {

namespace {

using filament::backend::Backend;

// A context without an engine would fail at its first use, so creation reports and then throws
// when the report returns.
[[noreturn]] void FailCreation(const std::string& message) {
  ReportError("%s", message.c_str());
  throw std::runtime_error(message);
}

// The larger of the current extent and right = left + width, top = bottom + height.
void GrowExtent(const kvrRect_& viewport, int32_t* width, int32_t* height) {
  const int64_t right = int64_t(viewport.left) + viewport.width;
  const int64_t top = int64_t(viewport.bottom) + viewport.height;
  const int64_t cap = std::numeric_limits<int32_t>::max();
  *width = static_cast<int32_t>(std::max<int64_t>(*width, std::min(right, cap)));
  *height = static_cast<int32_t>(std::max<int64_t>(*height, std::min(top, cap)));
}

// In a child made by fork() after the context, the engine's threads are not there: a frame or a
// wait would never end. Reported; true when the call must stop.
bool RefusedAfterFork(const filament::Engine* engine) {
  if (!EngineInherited(engine)) return false;
  ReportError("%s", kInheritedEngineError);
  return true;
}

}  // namespace

Backend BackendOfGraphicsApi(int32_t graphics_api) {
  switch (graphics_api) {
    case GRAPHICS_API_DEFAULT:
    case GRAPHICS_API_OPENGL:
      return Backend::OPENGL;
    case GRAPHICS_API_VULKAN:
      ReportWarning("Vulkan is not supported by this build; using OpenGL.");
      return Backend::OPENGL;
    default:
      ReportError("Unsupported graphics API: %d", graphics_api);
      return Backend::OPENGL;
  }
}

RenderContext::RenderContext(const kvrfContextConfig_& config)
    : RenderContext(config, BackendOfGraphicsApi(config.graphics_api)) {}

RenderContext::RenderContext(const kvrfContextConfig_& config, Backend backend)
    : config_(config), backend_(backend) {
  // A report that throws (a missing material, say) must not leak the engine: the members that
  // own what was built release it, once the engine has finished its work.
  BuildOrRelease([this] { Create(); },
                 [this] {
                   if (engine_) engine_->flushAndWait();
                 });
}

void RenderContext::Create() {
  // A parent's thread may have held the driver's or Xlib's locks at the fork: the child's would
  // wait forever.
  if (const char* refusal = RenderRefusalAfterFork()) FailCreation(refusal);
  std::string failure;
  {
    // Mesa takes locks of the whole process while it makes contexts (the limits' probe, the
    // engine's own) and compiles the engine's first shaders, and the engine's first renderer
    // sets up statics of the whole process: a fork waits until they are made. Nothing in here
    // reports, so no Python code runs while a fork may be waiting.
    DriverWork work;
    failure = MakeEngine();
    if (failure.empty()) {
      // In the stretch: a fork never meets its one-time registration half done.
      EndForkedChildrenAtExit();
      renderer_ = OwnedBy(engine_.get(), engine_->createRenderer());
      if (config_.native_window) {
        window_swap_chain_ =
            OwnedBy(engine_.get(),
                    engine_->createSwapChain(reinterpret_cast<void*>(config_.native_window), 0));
      }
    }
  }
  if (!failure.empty()) FailCreation(failure);
  filament::Engine* engine = engine_.get();
  library_ = std::make_unique<ResourceLibrary>(engine);
  cache_ = std::make_unique<MaterialInstanceCache>(library_.get());
  uniform_sync_ = std::make_unique<UniformBindingSync>(library_.get());
  SetClearOptions(clear_);
  // What the materials queued for the driver runs now, while nothing else of the context does.
  WaitForDriver();
  if (config_.native_window) {
    const std::string errors = backend_ == Backend::OPENGL ? TakeXErrors() : std::string();
    if (!errors.empty()) FailCreation("Cannot render into the native window: X error: " + errors);
  }
}

// The engine and its driver, idle once made; or why it cannot be made.
std::string RenderContext::MakeEngine() {
  std::shared_ptr<void> display;
  if (backend_ == Backend::OPENGL) {
    SetDriverEnvironment();
    std::string why;
    display = OpenXDisplay(&why);
    if (!display) {
      // This Filament draws through GLX only, offscreen targets included.
      return "Cannot create an OpenGL render context: " + why +
             ". Rendering needs an X display, also for offscreen targets: run under xvfb-run "
             "(see the README).";
    }
    // The engine would hand a made-up handle to X as a window, and X would answer with an error.
    if (config_.native_window && !XWindowExists(display, config_.native_window)) {
      TakeXErrors();
      char hex[24];
      std::snprintf(hex, sizeof(hex), "%#llx",
                    static_cast<unsigned long long>(config_.native_window));
      return std::string("Cannot create an OpenGL render context: the native window ") + hex +
             " does not exist.";
    }
  }
  // The driver's texture limits, asked once per process (a context of its own costs a little):
  // every size check of the renderer takes them from here on.
  PassMakingKnob(MakingStage::DISPLAY_OPENED);
  static std::atomic<bool> limits_asked{false};
  if (display && !limits_asked.exchange(true)) {
    const DriverTextureLimits limits = ReadDriverTextureLimits(display);
    NoteDriverTextureLimits(limits.max_texture_size, limits.max_cube_map_size);
  }
  PassMakingKnob(MakingStage::DRIVER_STARTED);
  {
    // The engine opens a display connection of its own (OpenGL).
    ForkGateStretch opening(StretchKind::WINDOW_SYSTEM);
    engine_.reset(compat::CreateEngine(backend_));
  }
  if (!engine_) return "Failed to create the rendering engine.";
  // In the stretch that made it: the process's exit finds it alive from here on.
  NoteEngineMade(engine_.get());
  tail_ = std::make_unique<DriverTail>(engine_.get());
  engine_->flushAndWait();
  PassMakingKnob(MakingStage::ENGINE_MADE);
  return {};  // the engine has its own display connection now
}

void RenderContext::ReportXErrors() {
  if (backend_ != Backend::OPENGL) return;
  const std::string errors = TakeXErrors();
  if (!errors.empty()) ReportError("X error: %s.", errors.c_str());
}

// The members release what they own in reverse order of declaration once the engine is idle. In
// a child made by fork() after the context, they leave the engine and its objects to the end of
// the process: it cannot become idle there, nor shut down.
RenderContext::~RenderContext() {
  if (!engine_ || EngineInherited(engine_.get())) return;
  WaitForDriver();
  if (renderer_) compat::ForgetClearOptions(renderer_.get());
}

void RenderContext::SetClearOptions(const ClearOptions& options) {
  clear_ = options;
  compat::SetClearOptions(renderer_.get(), options);
}

void RenderContext::SetClearColor(const float rgba[4]) {
  ClearOptions options = clear_;
  std::copy(rgba, rgba + 4, options.color);
  SetClearOptions(options);
}

void RenderContext::WaitForDriver() {
  {
    DriverWork work;
    engine_->flushAndWait();
  }
  tail_->Settled();
}

void RenderContext::WaitForEngine() {
  WaitForDriver();
  if (completed_frame_ < frame_count_) frame_clock_.FrameFinished();
  completed_frame_ = frame_count_;
  // What the engine's work met in X (a window gone, a surface refused) is known now.
  ReportXErrors();
}

void RenderContext::WaitForFrame(uint64_t frame) {
  if (completed_frame_ < frame && !RefusedAfterFork(engine_.get())) WaitForEngine();
}

void RenderContext::Flush() {
  if (RefusedAfterFork(engine_.get())) return;
  DriverWork work;  // the driver thread runs what was handed over
  compat::Flush(engine_.get());
}

void RenderContext::GetFrameStats(uint64_t, kvrfFrameStats_* stats) const {
  if (stats) stats->frame_rate = frame_clock_.FrameRate();
}

namespace {
// Every call of Render is a frame, drawn or not: the count grows once, where the call has its
// frame in the engine, or on the way out of a call that leaves before (a report thrown at the
// start-of-call wait, by the swap chains or by the arguments).
class CallFrame {
 public:
  explicit CallFrame(uint64_t* count) : count_(count) {}
  ~CallFrame() { Count(); }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;
  uint64_t Count() {
    if (!counted_) ++*count_;
    counted_ = true;
    return *count_;
  }

 private:
  uint64_t* count_;
  bool counted_ = false;
};
}  // namespace

uint64_t RenderContext::Render(std::span<const kvrfRenderRequest_> requests,
                               std::span<const kvrfReadPixelsRequest_> reads) {
  CallFrame call_frame(&frame_count_);
  // Where the report returns, the first read request is the one used.
  if (reads.size() > 1) ReportError("Only one read request is supported for now.");
  const kvrfReadPixelsRequest_* read = reads.empty() ? nullptr : &reads[0];
  if (RefusedAfterFork(engine_.get())) return call_frame.Count();

  EngineDrawing drawing(engine_.get());
  WaitForEngine();
  // The frame hands commands to the driver thread before it ends (a shader compiled there holds
  // Mesa's locks): a fork waits until its last frame has been marked by a fence.
  std::optional<DriverWork> frame_work(std::in_place, tail_.get());
  UpdateSwapChains(requests);
  cache_->ClearUsed();
  bool read_reported = false;
  bool read_done = false;
  try {
    PrepareScenes(requests);
    cache_->Prune();
    // After the last destruction before the frame: the pruned instances, and anything the caller
    // dropped since the last frame.
    uniform_sync_->Resync();
    read_done = DrawRequests(requests, read, &read_reported);
    frame_work.reset();
  } catch (...) {
    // A report thrown part-way (the engine's throwing mode) leaves with the frame ended by
    // DrawRequests, but reads into the caller's buffer may still be queued: they land now, before
    // the caller can let the buffer go, and the wait takes the frame in.
    call_frame.Count();
    WaitForEngine();
    throw;
  }
  const uint64_t frame = call_frame.Count();

  if (read) {
    WaitForEngine();
    // The callback means "your buffer holds the pixels"; when nothing was read the reason is
    // reported instead.
    if (read_done) {
      if (read->callback) read->callback(read->user_data);
    } else if (!read_reported) {
      ReportError("No pixels were read.");
    }
  }
  return frame;
}

void RenderContext::UpdateSwapChains(std::span<const kvrfRenderRequest_> requests) {
  int32_t window_w = 0, window_h = 0, offscreen_w = 0, offscreen_h = 0;
  for (const kvrfRenderRequest_& request : requests) {
    if (request.target) {
      GrowExtent(request.viewport, &offscreen_w, &offscreen_h);
    } else {
      GrowExtent(request.viewport, &window_w, &window_h);
    }
  }
  // A larger surface would be refused by X (which ends the process) or by the driver: the swap
  // chain is left as it is.
  const int32_t side = MaxTextureSide();
  for (int32_t* extent : {&window_w, &window_h, &offscreen_w, &offscreen_h}) {
    if (*extent > side) {
      ReportError("The viewports reach %d pixels; at most %d pixels a side can be drawn.", *extent,
                  side);
      window_w = window_h = offscreen_w = offscreen_h = 0;
      break;
    }
  }
  if (window_w != 0 && window_h != 0 && (window_w != window_width_ || window_h != window_height_)) {
    window_swap_chain_.reset();
    window_width_ = window_w;
    window_height_ = window_h;
    window_swap_chain_ =
        OwnedBy(engine_.get(),
                config_.native_window
                    ? engine_->createSwapChain(reinterpret_cast<void*>(config_.native_window), 0)
                    : engine_->createSwapChain(uint32_t(window_w), uint32_t(window_h), 0));
  }
  if (offscreen_w != 0 && offscreen_h != 0 &&
      (offscreen_w != offscreen_width_ || offscreen_h != offscreen_height_)) {
    offscreen_swap_chain_.reset();
    offscreen_width_ = offscreen_w;
    offscreen_height_ = offscreen_h;
    offscreen_swap_chain_ = OwnedBy(
        engine_.get(), engine_->createSwapChain(uint32_t(offscreen_w), uint32_t(offscreen_h), 0));
  }
}

void RenderContext::PrepareScenes(std::span<const kvrfRenderRequest_> requests) {
  std::unordered_map<SceneView*, std::vector<const kvrfRenderRequest_*>> groups;
  for (const kvrfRenderRequest_& request : requests) {
    if (!request.scene) {
      ReportError("Invalid scene for SceneView::PrepareToRender.");
      continue;
    }
    groups[request.scene].push_back(&request);
  }
  for (auto& [scene, group] : groups) scene->PrepareToRender(group);
}

namespace {
// Filament paces frames for a display: it declines a frame while the GPU is still on the frame
// before last. Within one call, where every change of target is a frame, the GPU never has
// caught up by the third. Nothing is shown late here, so the frame waits for the engine instead.
bool BeginFrameOnceCaughtUp(filament::Renderer* renderer, filament::SwapChain* swap_chain,
                            const std::function<void()>& wait_for_driver) {
  if (renderer->beginFrame(swap_chain, 0)) return true;
  wait_for_driver();
  return renderer->beginFrame(swap_chain, 0);
}

// Ends a frame that a report (thrown by kvu_error) leaves open: the next frame could not begin.
// Every frame ends behind a fence, which a fork waits for: the driver compiles the shaders a frame
// needs first while it runs the frame.
struct OpenFrame {
  filament::Renderer* renderer;
  DriverTail* tail;
  bool open = false;
  void End() {
    open = false;
    tail->Mark();
    renderer->endFrame();
  }
  ~OpenFrame() {
    if (open) End();
  }
};
}  // namespace

bool RenderContext::DrawRequests(std::span<const kvrfRenderRequest_> requests,
                                 const kvrfReadPixelsRequest_* read, bool* read_reported) {
  OpenFrame frame{renderer_.get(), tail_.get()};
  bool& open = frame.open;
  bool read_done = false;
  // Every target request reads its target into the one buffer, in input order, so the buffer
  // ends with the last request's pixels. Requests in a row with the same target share a frame
  // and draw over each other: their target is read once, after the last of them, with the frame
  // still open.
  RenderTarget* unread = nullptr;
  auto read_back = [&] {
    if (!unread) return;
    RenderTarget* target = std::exchange(unread, nullptr);
    read_done = target->ReadPixels(renderer_.get(), read->output, read->output_size);
    if (!read_done) *read_reported = true;
  };
  RenderTarget* previous = nullptr;
  for (const kvrfRenderRequest_& request : requests) {
    if (request.target != previous) {
      read_back();
      if (open) frame.End();
    }
    previous = request.target;
    if (!request.scene) {
      ReportError("Invalid scene for SceneView::Render.");
      continue;
    }

    filament::SwapChain* swap_chain = nullptr;
    bool read_this = false;
    if (request.target) {
      if (!read) {
        ReportError("Rendering to a render target without a read request is pointless.");
      } else if (read->output_size == 0) {
        ReportError("Output buffer size is zero.");
        *read_reported = true;
      } else {
        read_this = true;
      }
      swap_chain = offscreen_swap_chain_.get();
    } else {
      if (read) {
        ReportError("Cannot read pixels from the window.");
        *read_reported = true;
      }
      swap_chain = window_swap_chain_.get();
    }

    if (!open) {
      // A request whose viewport is empty never made a swap chain to draw into.
      if (!swap_chain) {
        ReportError("Nothing to draw into: the request's viewport is empty.");
        continue;
      }
      if (!BeginFrameOnceCaughtUp(renderer_.get(), swap_chain, [this] { WaitForDriver(); })) {
        // The rest of the call is skipped: the buffer does not end with the last request's
        // pixels.
        if (read) {
          if (!*read_reported) ReportError("The frame was skipped; no pixels were read.");
          *read_reported = true;
          read_done = false;
        }
        break;
      }
      open = true;
    }
    request.scene->Render(renderer_.get(), request);
    if (read_this) unread = request.target;
  }
  read_back();
  return read_done;  // the open frame, if any, ends here
}

}  // namespace kinevo
