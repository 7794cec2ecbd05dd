// The renderer's texture: a Filament texture with the configuration it was made from and a
// process-wide id (material instances are keyed by texture ids). Made empty, filled by uploads of
// raw 8-bit pixels, whole KTX1 files, or cube maps from one square image or a strip of six faces.
#pragma once

#include <cstdint>
#include <memory>

#include "studio/render/render_types.h"
#include "studio/render/renderer.h"

namespace filament {
class Engine;
class Texture;
}  // namespace filament

// Usage flags of the renderer's own: a colour or a depth attachment of a render target.
constexpr uint32_t kvrTextureUsageColorAttachment = 1;
constexpr uint32_t kvrTextureUsageDepthAttachment = 256;

struct kvrfTexture_ {
  kvrfTexture_(filament::Engine* engine, const kvrfTextureConfig_& config, uint32_t usage_flags);
  ~kvrfTexture_();
  kvrfTexture_(const kvrfTexture_&) = delete;
  kvrfTexture_& operator=(const kvrfTexture_&) = delete;

  // Replaces the content. The caller's release callback runs exactly once: at once when nothing
  // of the caller's is kept, else when the engine lets go of the caller's buffer.
  void Upload(const kvrfTextureData_& data);

  // Null for a KTX texture before its first upload and for a refused configuration; consumers
  // then use a default texture instead.
  filament::Texture* engine_texture() const { return texture; }

  const uint64_t id;
  filament::Engine* const engine;
  filament::Texture* texture = nullptr;
  kvrfTextureConfig_ config;
  float spherical_harmonics[9][3] = {};
  bool has_spherical_harmonics = false;

 private:
  void UploadKtx(const kvrfTextureData_& data);
};

namespace kinevo {

// The same clean-up for a texture held by an owning pointer, which is left empty.
inline void ReleaseTexture(TexturePtr& texture) { texture.reset(); }

// Parses up to 27 numbers of a KTX "sh" entry into nine RGB coefficients. The first value that
// does not parse is stored as 0 and ends the reading; later coefficients keep their values.
void ParseSphericalHarmonics(const char* text, size_t length, float sh[9][3]);

}  // namespace kinevo
