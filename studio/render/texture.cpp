/*
 * Creates, fills and destroys the engine texture behind a kvrfTexture_. Construction checks
 * format, size and driver limit, then takes a texture slot from the engine; a refused
 * configuration is reported and leaves the engine pointer null. KTX textures skip those checks and
 * get their engine texture from an upload, which also sets their size. Raw uploads pass the buffer
 * to the engine with a release callback, so its memory must stay valid until the engine lets go. A
 * slot is given back when the build fails or the texture is destroyed.
 */
#include "studio/render/texture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include <filament/Engine.h>
#include <filament/Texture.h>
#include <image/KtxBundle.h>
#include <image/KtxUtility.h>
#include <kinevo/kv_log.h>

#include "studio/render/engine_churn.h"
#include "studio/render/engine_process.h"
#include "studio/render/filament_compat.h"
#include "studio/render/ktx1_check.h"
#include "studio/render/releaser.h"
#include "studio/render/render_limits.h"
#include "studio/render/report.h"

using filament::Texture;

namespace {

// Ids start at 1, and the atomic increment keeps them distinct when textures are made on several
// threads.
std::atomic<uint64_t> next_texture_id{1};

// Filament format of a renderer format; false for a combination the renderer does not support.
bool EngineFormat(const kvrfTextureConfig_& config, Texture::InternalFormat* out) {
  // Only RGB8 and RGBA8 have an sRGB form here. The other formats are refused with sRGB even
  // though *out has been written, so callers may use it only when the result is true.
  const bool srgb = config.color_space == kvCOLORSPACE_SRGB;
  switch (config.format) {
    case PIXEL_FORMAT_R8:
      *out = Texture::InternalFormat::R8;
      return !srgb;
    case PIXEL_FORMAT_RGB8:
      *out = srgb ? Texture::InternalFormat::SRGB8 : Texture::InternalFormat::RGB8;
      return true;
    case PIXEL_FORMAT_RGBA8:
      *out = srgb ? Texture::InternalFormat::SRGB8_A8 : Texture::InternalFormat::RGBA8;
      return true;
    case PIXEL_FORMAT_R32F:
      *out = Texture::InternalFormat::R32F;
      return !srgb;
    case PIXEL_FORMAT_DEPTH32F:
      *out = Texture::InternalFormat::DEPTH32F;
      return !srgb;
    default:
      return false;
  }
}

// Bytes per pixel of an upload; 0 for a format that cannot be uploaded as raw pixels.
int64_t UploadBytesPerPixel(kvrPixelFormat_ format) {
  switch (format) {
    case PIXEL_FORMAT_R8:
      return 1;
    case PIXEL_FORMAT_RGB8:
      return 3;
    case PIXEL_FORMAT_RGBA8:
      return 4;
    default:
      return 0;
  }
}

// The default stands for RGBA8: Upload has already turned away formats without a raw pixel size.
Texture::Format UploadFormat(kvrPixelFormat_ format) {
  switch (format) {
    case PIXEL_FORMAT_R8:
      return Texture::Format::R;
    case PIXEL_FORMAT_RGB8:
      return Texture::Format::RGB;
    default:
      return Texture::Format::RGBA;
  }
}

// Reports what is wrong with a cube map strip's shape; false when it is not six square faces.
bool CheckCubeStrip(int32_t width, int32_t height) {
  bool ok = true;
  // The product is taken in 64 bits so that a large width cannot overflow. A 100 x 500 strip fails
  // both tests and gives two messages; 100 x 601 fails only this one, because 601 / 6 rounds down
  // to 100.
  if (int64_t(height) != 6 * int64_t(width)) {
    kinevo::ReportError("Cube maps must contain 6 square images.");
    ok = false;
  }
  if (height / 6 != width) {
    kinevo::ReportError("Cube map faces must be square.");
    ok = false;
  }
  return ok;
}

// Counts the levels down to a single pixel by halving the longer side. For 300 x 200 the side goes
// 300, 150, 75, 37, 18, 9, 4, 2, 1, which makes 9 levels.
uint8_t FullMipLevels(int32_t width, int32_t height) {
  uint8_t levels = 1;
  for (int32_t size = std::max(width, height); size > 1; size >>= 1) ++levels;
  return levels;
}

filament::backend::PixelBufferDescriptor Pixels(const void* data, size_t size,
                                                kvrPixelFormat_ format,
                                                kinevo::Releaser::Callbacks* releaser) {
  // This reference belongs to the engine and is given back through OnBufferReleased, so the buffer
  // outlives the caller's own reference, which ends with Upload. The alignment of 1 below means
  // rows are tightly packed: three RGB pixels take 9 bytes, without padding.
  releaser->Retain();
  return filament::backend::PixelBufferDescriptor(
      data, size, kinevo::compat::Widen(UploadFormat(format)), Texture::Type::UBYTE, 1, 0, 0, 0,
      &kinevo::Releaser::OnBufferReleased, releaser);
}

}  // namespace

kvrfTexture_::kvrfTexture_(filament::Engine* engine_in, const kvrfTextureConfig_& config_in,
                           uint32_t usage_flags)
    : id(next_texture_id.fetch_add(1)), engine(engine_in), config(config_in) {
  if (config.format == PIXEL_FORMAT_KTX) return;  // the first upload makes the engine texture

  Texture::InternalFormat format{};
  if (!EngineFormat(config, &format)) {
    kinevo::ReportError("Unsupported format: %d", static_cast<int>(config.format));
    return;
  }
  if (config.width <= 0 || config.height <= 0) {
    kinevo::ReportError("Invalid texture size: %d x %d", config.width, config.height);
    return;
  }
  int32_t height = config.height;
  Texture::Sampler sampler = Texture::Sampler::SAMPLER_2D;
  if (kinevo::IsCubeMap(config)) {
    if (config.format != PIXEL_FORMAT_RGB8) {
      kinevo::ReportError("Only support RGB cubemaps.");
      return;
    }
    // A cube map whose faces are not square would be refused by the engine mid-frame.
    if (config.width != config.height && !CheckCubeStrip(config.width, config.height)) return;
    // The engine wants the size of one face, not of the strip: a 256 x 1536 strip and a single 256
    // x 256 image both give faces of 256 x 256.
    height = config.width;
    sampler = Texture::Sampler::SAMPLER_CUBEMAP;
  }
  // The driver would make a larger texture (a cube map's face) and sample it as black.
  if (kinevo::TextureTooLarge(config)) {
    const int32_t side = kinevo::TextureSideLimit(config);
    if (kinevo::IsCubeMap(config)) {
      kinevo::ReportError(
          "Cube map of %d x %d pixels is too large: its faces may be at most %d pixels a side.",
          config.width, config.height, side);
    } else {
      kinevo::ReportError("Texture of %d x %d pixels is too large: at most %d pixels a side.",
                          config.width, config.height, side);
    }
    return;
  }

  Texture::Builder builder;
  builder.width(static_cast<uint32_t>(config.width))
      .height(static_cast<uint32_t>(height))
      .depth(1)
      .levels(1)
      .sampler(kinevo::compat::Widen(sampler))
      .format(kinevo::compat::Widen(format));
  // Attachments keep the single level set above. If both flags are given, colour wins.
  if (usage_flags & kvrTextureUsageColorAttachment) {
    builder.usage(Texture::Usage::COLOR_ATTACHMENT | Texture::Usage::UPLOADABLE |
                  Texture::Usage::SAMPLEABLE);
  } else if (usage_flags & kvrTextureUsageDepthAttachment) {
    builder.usage(Texture::Usage::DEPTH_ATTACHMENT | Texture::Usage::UPLOADABLE |
                  Texture::Usage::SAMPLEABLE);
  } else {
    builder.usage(Texture::Usage::UPLOADABLE | Texture::Usage::SAMPLEABLE);
    // Reserving the full chain here is what makes Upload generate mipmaps, since it does so only
    // for textures with more than one level.
    if (kinevo::compat::IsTextureFormatMipmappable(format)) {
      builder.levels(kinevo::compat::Widen(FullMipLevels(config.width, height)));
    }
  }
  // The slot is taken after the last check, so the early returns above have none to give back;
  // only a failed build does.
  if (!kinevo::TakeTextureSlot(engine)) return;
  texture = builder.build(*engine);
  if (!texture) kinevo::ReturnTextureSlot(engine);
}

kvrfTexture_::~kvrfTexture_() {
  // A texture of a parent's engine, in a child made by fork(), is left with that engine.
  if (!texture || kinevo::EngineInherited(engine)) return;
  engine->destroy(texture);
  kinevo::ReturnTextureSlot(engine);
}

void kvrfTexture_::Upload(const kvrfTextureData_& data) {
  using kinevo::Releaser::Callbacks;
  // Made before any check, so the caller's release callback also runs when the upload is refused.
  // Its reference ends with this function unless the engine was given one as well.
  kinevo::Releaser::UploadReference upload(kinevo::Releaser::Create(data.release, data.user_data));
  if (!data.data || data.size == 0) return;

  if (config.format == PIXEL_FORMAT_KTX) {
    UploadKtx(data);
    return;
  }
  const int64_t bpp = UploadBytesPerPixel(config.format);
  if (bpp == 0) {
    kinevo::ReportError("Unsupported format: %d", static_cast<int>(config.format));
    return;
  }
  if (!texture) return;  // refused at creation, already reported

  const int64_t width = config.width;
  const uint64_t size = data.size;
  if (!kinevo::IsCubeMap(config)) {
    // bpp and width are 64-bit, which keeps the product exact: 4 x 32768 x 32768 bytes is already
    // 4294967296, more than 32 bits hold.
    const uint64_t expected = uint64_t(bpp * width * config.height);
    if (size != expected) {
      kinevo::ReportError("Texture size does not match data size.");
      // The engine reads a whole image: a shorter buffer would be read past its end.
      if (size < expected) return;
    }
    texture->setImage(*engine, 0, Pixels(data.data, size, config.format, upload.get()));
  } else if (config.width == config.height) {
    const uint64_t face = uint64_t(bpp * width * width);
    // Only a short buffer is refused; of a longer one, just the first face's bytes are copied.
    if (size < face) {
      kinevo::ReportError("Texture size does not match data size.");
      return;
    }
    // One image for all six faces: the copy is the only upload that is not zero-copy.
    auto* faces = new uint8_t[6 * face];
    for (int i = 0; i < 6; ++i) std::memcpy(faces + i * face, data.data, face);
    // The copy has its own release callback, which frees the array once the engine is done with
    // it. The engine holds no reference to the caller's buffer on this path, so that one is
    // released as Upload returns.
    kinevo::Releaser::UploadReference copy(
        kinevo::Releaser::Create(&kinevo::DeleteArrayBuffer, faces));
    texture->setImage(*engine, 0, Pixels(faces, 6 * face, config.format, copy.get()),
                      Texture::FaceOffsets(face));
  } else {
    if (!CheckCubeStrip(config.width, config.height)) return;
    const int64_t face_size = config.height / 6;
    const uint64_t face = uint64_t(bpp * width * face_size);
    if (size != 6 * face) {
      kinevo::ReportError("Texture size does not match data size.");
      if (size < 6 * face) return;
    }
    texture->setImage(*engine, 0, Pixels(data.data, size, config.format, upload.get()),
                      Texture::FaceOffsets(face));
  }
  // Uploads fill level 0 only, so the smaller levels have to be rebuilt from it each time.
  if (texture->getLevels() > 1) texture->generateMipmaps(*engine);
  kinevo::NoteEngineChurn(engine);
}

// Takes no reference to the caller's buffer, because the bundle keeps its own copy of the data.
// Every check comes before the old texture is destroyed, so a rejected file leaves the previous
// content in place.
void kvrfTexture_::UploadKtx(const kvrfTextureData_& data) {
  const auto* bytes = static_cast<const uint8_t*>(data.data);
  std::string why;
  if (!kinevo::CheckKtx1(bytes, data.size, &why)) {
    kinevo::ReportError("Invalid KTX1 data: %s", why.c_str());
    return;
  }
  // The bundle is a raw pointer that each early return below must delete, until createTexture
  // takes it over.
  auto* bundle = new image::KtxBundle(bytes, static_cast<uint32_t>(data.size));
  const Texture::InternalFormat format = image::ktx::toTextureFormat(bundle->getInfo());
  if (!Texture::isTextureFormatSupported(*engine, format)) {
    delete bundle;
    kinevo::ReportError("Unsupported KTX texture format: %d", static_cast<int>(format));
    return;
  }
  has_spherical_harmonics = true;
  size_t length = 0;
  if (const char* sh = bundle->getMetadata("sh", &length)) {
    kinevo::ParseSphericalHarmonics(sh, length, spherical_harmonics);
  }
  // A later KTX upload replaces the texture made by an earlier one, in its slot.
  if (texture) {
    engine->destroy(texture);
    texture = nullptr;
    kinevo::NoteEngineChurn(engine);
  } else if (!kinevo::TakeTextureSlot(engine)) {
    delete bundle;
    return;
  }
  texture = image::ktx::createTexture(engine, bundle, false);  // frees the bundle when done
  // The size comes from the file's largest level, replacing whatever the configuration said.
  config.width = static_cast<int32_t>(texture->getWidth(0));
  config.height = static_cast<int32_t>(texture->getHeight(0));
}

// Deleting null does nothing, so a null texture is accepted.
void kvrf_destroyTexture(kvrfTexture_* texture) {
  delete texture;
}

namespace kinevo {

void ParseSphericalHarmonics(const char* text, size_t length, float sh[9][3]) {
  const std::string copy(text, length);  // the entry need not end with a NUL
  const char* at = copy.c_str();
  // Numbers fill the table coefficient by coefficient, red, green, blue. The text "1 2 3 4" sets
  // sh[0] to 1, 2, 3 and sh[1][0] to 4, then stores 0 in sh[1][1] and stops.
  for (int i = 0; i < 27; ++i) {
    char* end = nullptr;
    const float value = std::strtof(at, &end);
    if (end == at) {
      sh[i / 3][i % 3] = 0.0f;
      return;
    }
    sh[i / 3][i % 3] = value;
    at = end;
  }
}

}  // namespace kinevo
