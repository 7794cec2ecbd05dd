// The KTX1 check, then what the renderer does with a file the check accepts: Filament's reader
// builds the bundle from exactly the given bytes (so a read past them is caught), every blob is
// read whole, and the texture is made on the NOOP back end when its format is supported.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <filament/Engine.h>
#include <filament/Texture.h>
#include <image/KtxBundle.h>
#include <image/KtxUtility.h>

#include "studio/render/ktx1_check.h"
#include "tests/fuzz/noop_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  if (!kinevo::CheckKtx1(data, size, &why)) return 0;
  const std::vector<uint8_t> bytes(data, data + size);  // exactly sized, on the heap
  auto* bundle = new image::KtxBundle(bytes.data(), static_cast<uint32_t>(bytes.size()));
  unsigned sum = 0;
  const uint32_t faces = bundle->isCubemap() ? 6 : 1;
  for (uint32_t level = 0; level < bundle->getNumMipLevels(); ++level) {
    uint8_t* blob = nullptr;
    uint32_t blob_size = 0;
    if (!bundle->getBlob({level, 0, 0}, &blob, &blob_size)) continue;
    // createTexture hands Filament the level's faces as one buffer of faces x size bytes.
    for (uint64_t i = 0; i < uint64_t(faces) * blob_size; ++i) sum += blob[i];
  }
  size_t length = 0;
  if (const char* sh = bundle->getMetadata("sh", &length)) {
    for (size_t i = 0; i < length; ++i) sum += uint8_t(sh[i]);
  }
  filament::Engine* engine = NoopEngine();
  const auto format = image::ktx::toTextureFormat(bundle->getInfo());
  if (!filament::Texture::isTextureFormatSupported(*engine, format)) {
    delete bundle;
    return sum == 0xdeadbeef;
  }
  filament::Texture* texture = image::ktx::createTexture(engine, bundle, false);
  engine->destroy(texture);
  engine->flushAndWait();
  return 0;
}
