#include "studio/render/material_package_check.h"

#include <cstring>
#include <set>

#include <filament/MaterialChunkType.h>
#include <filament/MaterialEnums.h>

namespace kinevo {

namespace {
bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}
}  // namespace

bool CheckMaterialPackage(const void* data, uint64_t size, std::string* why) {
  using namespace filamat;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes) return Fail(why, "no data");
  std::set<uint64_t> chunks;
  uint32_t version = 0;
  uint64_t at = 0;
  while (at < size) {
    if (size - at < 12) return Fail(why, "truncated chunk header");
    uint64_t type;
    uint32_t length;
    std::memcpy(&type, bytes + at, 8);
    std::memcpy(&length, bytes + at + 8, 4);
    at += 12;
    if (length > size - at) return Fail(why, "chunk runs past the end");
    if (type == MaterialVersion) {
      if (length != 4) return Fail(why, "bad version chunk");
      std::memcpy(&version, bytes + at, 4);
    }
    chunks.insert(type);
    at += length;
  }
  for (uint64_t required :
       {uint64_t(MaterialVersion), uint64_t(MaterialName), uint64_t(MaterialUib),
        uint64_t(MaterialSib), uint64_t(MaterialGlsl), uint64_t(DictionaryText)}) {
    if (!chunks.count(required)) return Fail(why, "a required chunk is missing");
  }
  if (version != filament::MATERIAL_VERSION) return Fail(why, "material version mismatch");
  return true;
}

}  // namespace kinevo
