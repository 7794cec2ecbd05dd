#include "studio/render/material_package_check.h"

#include <backend/DriverEnums.h>
#include <filament/MaterialChunkType.h>
#include <filament/MaterialEnums.h>

#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace kinevo {

namespace {

bool Reject(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Little-endian fields of one chunk, read only inside it.
class ChunkReader {
 public:
  explicit ChunkReader(std::string_view bytes) : bytes_(bytes) {}

  bool Name(std::string_view* name = nullptr) {
    const size_t nul = bytes_.find('\0', at_);
    if (nul == std::string_view::npos) return false;
    if (name) *name = bytes_.substr(at_, nul - at_);
    at_ = nul + 1;
    return true;
  }
  bool Byte(uint8_t max, uint8_t* value = nullptr) {
    if (at_ >= bytes_.size() || uint8_t(bytes_[at_]) > max) return false;
    if (value) *value = uint8_t(bytes_[at_]);
    ++at_;
    return true;
  }
  bool U64(uint64_t* value) { return Number(8, value); }
  bool U32(uint64_t* value) { return Number(4, value); }
  bool U16(uint64_t* value) { return Number(2, value); }
  size_t at() const { return at_; }
  bool Seek(uint64_t at) {
    if (at > bytes_.size()) return false;
    at_ = size_t(at);
    return true;
  }
  size_t left() const { return bytes_.size() - at_; }

 private:
  bool Number(size_t width, uint64_t* value) {
    if (bytes_.size() - at_ < width) return false;
    *value = 0;
    for (size_t i = width; i-- > 0;) *value = (*value << 8) | uint8_t(bytes_[at_ + i]);
    at_ += width;
    return true;
  }

  std::string_view bytes_;
  size_t at_ = 0;
};

constexpr uint8_t Max(auto last) {
  return static_cast<uint8_t>(last);
}

// The engine sizes and lays out the uniform block from these fields with 32-bit arithmetic and
// divides by what it computes: a field count or array size past what a block can hold is refused.
constexpr uint64_t kMaxUniformBlockBytes = 64 * 1024;
constexpr uint64_t kMaxUniformFieldBytes = 64;  // a 4x4 matrix, the largest field

// Gives the names of the single scalar fields, which the engine may set on its own.
bool UniformBlockOk(std::string_view chunk, std::set<std::string_view>* scalars) {
  using filament::backend::UniformType;
  ChunkReader in(chunk);
  uint64_t count = 0;
  if (!in.Name() || !in.U64(&count)) return false;
  uint64_t bytes = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t size = 0;
    uint8_t type = 0;
    std::string_view name;
    if (!in.Name(&name) || !in.U64(&size)) return false;
    if (!in.Byte(Max(UniformType::MAT4), &type)) return false;
    const auto t = UniformType(type);
    if (size == 1 && (t == UniformType::BOOL || t == UniformType::FLOAT || t == UniformType::INT ||
                      t == UniformType::UINT))
      scalars->insert(name);
    if (!in.Byte(Max(filament::backend::Precision::DEFAULT))) return false;
    if (size == 0 || size > kMaxUniformBlockBytes) return false;
    bytes += size * kMaxUniformFieldBytes;
    if (bytes > kMaxUniformBlockBytes) return false;
  }
  return in.left() == 0;
}

bool SamplerBlockOk(std::string_view chunk) {
  ChunkReader in(chunk);
  uint64_t count = 0;
  if (!in.Name() || !in.U64(&count)) return false;
  if (count > filament::backend::MAX_SAMPLER_COUNT) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (!in.Name()) return false;
    if (!in.Byte(Max(filament::backend::SamplerType::SAMPLER_3D))) return false;
    if (!in.Byte(Max(filament::backend::SamplerFormat::SHADOW))) return false;
    if (!in.Byte(Max(filament::backend::Precision::DEFAULT))) return false;
    if (!in.Byte(1)) return false;  // multisample
  }
  return in.left() == 0;
}

// The engine reads the subpass block unconditionally; our materials never use subpasses, so it
// must be there and empty.
bool SubpassBlockOk(std::string_view chunk) {
  ChunkReader in(chunk);
  uint64_t count = 0;
  return in.Name() && in.U64(&count) && count == 0 && in.left() == 0;
}

// The text dictionary: a count, then exactly that many NUL-terminated lines. Gives each line's
// length.
bool DictionaryOk(std::string_view chunk, std::vector<uint64_t>* lengths) {
  ChunkReader in(chunk);
  uint64_t count = 0;
  if (!in.U32(&count) || count > chunk.size()) return false;
  lengths->reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    const size_t start = in.at();
    if (!in.Name()) return false;
    lengths->push_back(in.at() - start - 1);
  }
  return in.left() == 0;
}

// The shader index: a count of (shader model, variant, stage, offset) entries; each offset leads
// to the shader's text size and its lines as dictionary indices. The engine allocates the size it
// is given and copies the lines into it, so the size must be exactly what the lines make: each
// line and its line feed, and a closing NUL.
bool ShaderIndexOk(std::string_view chunk, const std::vector<uint64_t>& lines) {
  ChunkReader in(chunk);
  uint64_t count = 0;
  if (!in.U64(&count) || count > chunk.size() / 7) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t offset = 0;
    if (!in.Byte(Max(filament::backend::ShaderModel::GL_CORE_41))) return false;
    if (!in.Byte(UINT8_MAX)) return false;  // variant
    if (!in.Byte(Max(filament::backend::ShaderType::FRAGMENT))) return false;
    if (!in.U32(&offset)) return false;
    ChunkReader shader(chunk);
    uint64_t size = 0, line_count = 0;
    if (!shader.Seek(offset) || !shader.U32(&size) || !shader.U32(&line_count)) return false;
    if (line_count > shader.left() / 2) return false;
    uint64_t text = 1;
    for (uint64_t k = 0; k < line_count; ++k) {
      uint64_t index = 0;
      if (!shader.U16(&index) || index >= lines.size()) return false;
      text += lines[size_t(index)] + 1;
    }
    if (text != size) return false;
  }
  return true;
}

// Chunks the engine reads as one byte and casts to an enumeration.
bool EnumChunkOk(uint64_t type, std::string_view chunk) {
  using namespace filamat;
  uint8_t max = 0;
  switch (type) {
    case MaterialShading:
      max = Max(filament::Shading::SPECULAR_GLOSSINESS);
      break;
    case MaterialBlendingMode:
      max = Max(filament::BlendingMode::SCREEN);
      break;
    case MaterialTransparencyMode:
      max = Max(filament::TransparencyMode::TWO_PASSES_TWO_SIDES);
      break;
    case MaterialDomain:
      max = Max(filament::MaterialDomain::POST_PROCESS);
      break;
    case MaterialRefraction:
      max = Max(filament::RefractionMode::SCREEN_SPACE);
      break;
    case MaterialRefractionType:
      max = Max(filament::RefractionType::THIN);
      break;
    case MaterialVertexDomain:
      max = Max(filament::VertexDomain::DEVICE);
      break;
    case MaterialInterpolation:
      max = Max(filament::Interpolation::FLAT);
      break;
    case MaterialCullingMode:
      max = Max(filament::backend::CullingMode::FRONT_AND_BACK);
      break;
    default:
      return true;
  }
  ChunkReader in(chunk);
  return chunk.size() == 1 && in.Byte(max);
}

}  // namespace

bool CheckMaterialPackage(const void* data, uint64_t size, std::string* why) {
  using namespace filamat;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes) return Reject(why, "no data");
  std::map<uint64_t, std::string_view> chunks;
  uint64_t at = 0;
  while (at < size) {
    if (size - at < 12) return Reject(why, "truncated chunk header");
    uint64_t type;
    uint32_t length;
    std::memcpy(&type, bytes + at, 8);
    std::memcpy(&length, bytes + at + 8, 4);
    at += 12;
    if (length > size - at) return Reject(why, "chunk runs past the end");
    const std::string_view chunk(reinterpret_cast<const char*>(bytes + at), length);
    if (!EnumChunkOk(type, chunk)) return Reject(why, "a setting chunk holds an unknown value");
    // Whether the engine reads the first or the last of two, the other is never checked.
    if (!chunks.emplace(type, chunk).second) return Reject(why, "a chunk appears twice");
    at += length;
  }
  for (uint64_t required :
       {uint64_t(MaterialVersion), uint64_t(MaterialName), uint64_t(MaterialUib),
        uint64_t(MaterialSib), uint64_t(MaterialGlsl), uint64_t(DictionaryText),
        uint64_t(MaterialShaderModels), uint64_t(MaterialSubpass)}) {
    if (!chunks.count(required)) return Reject(why, "a required chunk is missing");
  }
  const std::string_view version = chunks[MaterialVersion];
  if (version.size() != 4) return Reject(why, "bad version chunk");
  uint32_t number = 0;
  std::memcpy(&number, version.data(), 4);
  if (number != filament::MATERIAL_VERSION) return Reject(why, "material version mismatch");
  // The renderer runs Filament on desktop OpenGL only; the engine refuses (and leaks) a package
  // without shaders for it.
  const std::string_view models = chunks[MaterialShaderModels];
  uint32_t model_bits = 0;
  if (models.size() == 4) std::memcpy(&model_bits, models.data(), 4);
  if (!(model_bits & (1u << uint32_t(filament::backend::ShaderModel::GL_CORE_41))))
    return Reject(why, "no shaders for desktop OpenGL");
  if (chunks[MaterialName].find('\0') == std::string_view::npos)
    return Reject(why, "bad name chunk");
  std::set<std::string_view> scalars;
  if (!UniformBlockOk(chunks[MaterialUib], &scalars)) return Reject(why, "bad uniform block");
  // The engine sets these uniforms on every instance when the settings ask for them.
  const auto set = [&](uint64_t type) {
    const auto it = chunks.find(type);
    return it != chunks.end() && !it->second.empty() && it->second[0] != 0;
  };
  const auto has = [&](std::string_view name) { return scalars.count(name) != 0; };
  const auto blending = chunks.find(MaterialBlendingMode);
  if (blending != chunks.end() &&
      uint8_t(blending->second[0]) == Max(filament::BlendingMode::MASKED) && !has("_maskThreshold"))
    return Reject(why, "masked blending without its threshold uniform");
  if (set(MaterialDoubleSidedSet) && !has("_doubleSided"))
    return Reject(why, "double-sidedness without its uniform");
  if (set(MaterialSpecularAntiAliasing) &&
      !(has("_specularAntiAliasingVariance") && has("_specularAntiAliasingThreshold")))
    return Reject(why, "specular anti-aliasing without its uniforms");
  if (!SamplerBlockOk(chunks[MaterialSib])) return Reject(why, "bad sampler block");
  if (!SubpassBlockOk(chunks[MaterialSubpass])) return Reject(why, "bad subpass block");
  std::vector<uint64_t> lines;
  if (!DictionaryOk(chunks[DictionaryText], &lines)) return Reject(why, "bad shader dictionary");
  if (!ShaderIndexOk(chunks[MaterialGlsl], lines)) return Reject(why, "bad shader index");
  return true;
}

}  // namespace kinevo
