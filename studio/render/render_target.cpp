/*
 * Owns a colour and a depth texture with the Filament render target that joins them, and queues
 * read-backs of the colour. Construction goes through Resize, which drops the old attachments
 * before it checks the new size and formats, so a refusal leaves no engine target. ReadPixels and
 * users of engine_target() must therefore expect a null target.
 */
#include "studio/render/render_target.h"

#include <filament/Engine.h>
#include <filament/RenderTarget.h>
#include <filament/Renderer.h>
#include <filament/Texture.h>
#include <kinevo/kv_log.h>

#include "studio/render/engine_owned.h"
#include "studio/render/render_limits.h"
#include "studio/render/report.h"

namespace kinevo {

// The size members start at 0 x 0, so a configuration of that size returns from Resize at once
// with nothing built. config_ keeps the size given here; width() and height() follow later
// resizes.
RenderTarget::RenderTarget(filament::Engine* engine, const kvrfRenderTargetConfig_& config)
    : engine_(engine), config_(config) {
  Resize(config.width, config.height);
}

RenderTarget::~RenderTarget() = default;

// The engine target refers to both textures, so it has to go first.
void RenderTarget::ReleaseAttachments() {
  target_.reset();
  ReleaseTexture(color_);
  ReleaseTexture(depth_);
}

void RenderTarget::Resize(int32_t width, int32_t height) {
  // A size whose formats were refused stays recorded, so asking for it again neither retries nor
  // reports. A size that was too large is reset to 0 x 0 and is reported each time.
  if (width == width_ && height == height_) return;
  ReleaseAttachments();
  width_ = width;
  height_ = height;
  if (width <= 0 || height <= 0) {
    width_ = height_ = 0;
    return;
  }
  if (const int32_t side = MaxTextureSide(); width > side || height > side) {
    ReportError("Render target size %d x %d is too large: at most %d pixels a side.", width, height,
                side);
    width_ = height_ = 0;
    return;
  }
  // The engine accepts any texture as an attachment; a depth format as colour (or the reverse)
  // would only fail later inside the driver.
  const kvrPixelFormat_ color = config_.color_format;
  if (color != PIXEL_FORMAT_R8 && color != PIXEL_FORMAT_RGB8 && color != PIXEL_FORMAT_RGBA8 &&
      color != PIXEL_FORMAT_R32F) {
    ReportError("Unsupported pixel format: %d", static_cast<int>(color));
    return;
  }
  if (config_.depth_format != PIXEL_FORMAT_DEPTH32F) {
    ReportError("Unsupported pixel format: %d", static_cast<int>(config_.depth_format));
    return;
  }
  color_.reset(new kvrfTexture_(
      engine_, {width, height, config_.color_format, kvCOLORSPACE_LINEAR, kvTEXTURE_2D},
      kvrTextureUsageColorAttachment));
  depth_.reset(new kvrfTexture_(
      engine_, {width, height, config_.depth_format, kvCOLORSPACE_LINEAR, kvTEXTURE_2D},
      kvrTextureUsageDepthAttachment));
  // An attachment whose format was refused (reported) leaves the target without an engine
  // target rather than one the engine would abort on.
  if (!color_->engine_texture() || !depth_->engine_texture()) return;
  target_ =
      OwnedBy(engine_,
              filament::RenderTarget::Builder()
                  .texture(filament::RenderTarget::AttachmentPoint::COLOR, color_->engine_texture())
                  .texture(filament::RenderTarget::AttachmentPoint::DEPTH, depth_->engine_texture())
                  .build(*engine_));
}

// The read is only queued: `buffer` must stay valid until the engine has run it, and no completion
// callback is attached, so the caller has to wait for the engine by other means.
bool RenderTarget::ReadPixels(filament::Renderer* renderer, void* buffer, uint64_t byte_count) {
  using filament::backend::PixelDataFormat;
  using filament::backend::PixelDataType;
  PixelDataFormat format;
  PixelDataType type;
  uint64_t bytes_per_pixel;
  // PIXEL_FORMAT_R8 is accepted as an attachment by Resize but has no read-back here and ends in
  // the default case.
  switch (config_.color_format) {
    case PIXEL_FORMAT_R32F:
      format = PixelDataFormat::R;
      type = PixelDataType::FLOAT;
      bytes_per_pixel = 4;
      break;
    case PIXEL_FORMAT_RGBA8:
      format = PixelDataFormat::RGBA;
      type = PixelDataType::UBYTE;
      bytes_per_pixel = 4;
      break;
    case PIXEL_FORMAT_RGB8:
      format = PixelDataFormat::RGB;
      type = PixelDataType::UBYTE;
      bytes_per_pixel = 3;
      break;
    default:
      ReportError("Unsupported pixel format: %d", static_cast<int>(config_.color_format));
      return false;
  }
  // The match must be exact: 640 x 480 in RGB8 takes 921,600 bytes.
  if (byte_count != uint64_t(width_) * uint64_t(height_) * bytes_per_pixel) {
    ReportError("Invalid number of bytes.");
    return false;
  }
  if (!buffer) {
    ReportError("Output buffer is null.");
    return false;
  }
  // The size can be set without a target when Resize refused a format, so a matching byte count
  // does not prove there is something to read.
  if (!target_) {
    ReportError("The render target has nothing to read.");
    return false;
  }
  // The final 1 is the row alignment: rows are packed without padding, as the byte count assumes.
  // An RGB8 row of 5 pixels is 15 bytes, which an alignment of 4 would stretch to 16.
  renderer->readPixels(
      target_.get(), 0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
      filament::backend::PixelBufferDescriptor(buffer, byte_count, format, type, 1));
  return true;
}

}  // namespace kinevo
