/*
 * Turns the textures, meshes, convex hulls and height fields of an engine model into renderer
 * objects and fills in materials that refer to them. The constructor loads in index order, so an
 * asset's position in its vector is its model index, and one that can't be loaded leaves an empty
 * slot that the getters return as null. Texture pixels come from the model's memory or from a
 * decoded file; both paths choose a format, refuse what can't be uploaded and meet in
 * UploadTexture. ApplyMaterialValues combines the model's material values with the multipliers
 * read at construction.
 */
#include "studio/scene/model_resources.h"

#include "studio/render/mesh.h"

#include <cstring>

#include "studio/render/ktx1_check.h"
#include "studio/render/render_context.h"
#include "studio/render/render_limits.h"
#include "studio/scene/model_mesh_data.h"

namespace kinevo {

namespace {

constexpr int kLoadErrorSize = 1024;
constexpr uint8_t kKtx1Identifier[12] = {0xAB, 'K',  'T',  'X',  ' ',  '1',
                                         '1',  0xBB, '\r', '\n', 0x1A, '\n'};

// 64-bit FNV-1a: each byte is xored in before the multiplication, which wraps modulo 2^64. With
// size 0 the loop doesn't run and the starting value comes back.
uint64_t Fnv1a(const void* bytes, size_t size) {
  uint64_t h = 14695981039346656037ull;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

void Combine(uint64_t* seed, uint64_t h) {
  *seed ^= h + 0x9e3779b9ull + (*seed << 6) + (*seed >> 2);
}

// The NUL-terminated text at `adr` in the model's path buffer; empty when the address is
// outside the buffer, and never read past its end.
std::string PathAt(const kvModel* m, int64_t adr) {
  if (adr < 0 || adr >= m->npaths) return {};
  const char* text = m->paths + adr;
  return std::string(text, strnlen(text, static_cast<size_t>(m->npaths - adr)));
}

// The first value of custom numeric `name`, when it exists and has one.
bool CustomNumeric(const kvModel* m, const char* name, float* value) {
  const int id = kv_name2id(m, kvOBJ_NUMERIC, name);
  if (id < 0 || id >= m->nnumeric) return false;
  const int64_t adr = m->numeric_adr[id];
  // `*value` is written only after these tests, so a missing or empty setting leaves the caller's
  // default in place.
  if (m->numeric_size[id] < 1 || adr < 0 || adr >= m->nnumericdata) return false;
  *value = static_cast<float>(m->numeric_data[adr]);
  return true;
}

// Texture i as a warning names it: its index, then its name and its file where it has them
// (`texture 2 "floor" (floor.ppm)`).
std::string TextureLabel(const kvModel* m, int i) {
  std::string label = "texture " + std::to_string(i);
  const char* name = kv_id2name(m, kvOBJ_TEXTURE, i);
  if (name && *name) label += std::string(" \"") + name + "\"";
  const std::string file = m->tex_adr[i] == -1 ? PathAt(m, m->tex_pathadr[i]) : std::string();
  if (!file.empty()) label += " (" + file + ")";
  return label;
}

// A texture larger than the renderer makes is left out with a warning, as one of a channel count
// it cannot upload, and the rest of the model is built: true when texture i of `config` is.
bool SkippedAsTooLarge(const kvModel* m, int i, const kvrfTextureConfig_& config) {
  if (!TextureTooLarge(config)) return false;
  const std::string label = TextureLabel(m, i);
  const int32_t side = TextureSideLimit(config);
  if (!IsCubeMap(config)) {
    kvu_warning("%s: can't upload %d x %d pixels, at most %d pixels a side, skipping",
                label.c_str(), config.width, config.height, side);
  } else {
    kvu_warning(
        "%s: can't upload a cube map of %d x %d pixels, its faces at most %d pixels a side, "
        "skipping",
        label.c_str(), config.width, config.height, side);
  }
  return true;
}

// A KTX file that the renderer's reader would refuse (a broken header, sizes past its bytes) is
// left out with a warning that names it and says what is wrong, and the rest of the model is
// built: true when texture i of `config` is.
bool SkippedAsBrokenKtx(const kvModel* m, int i, const kvrfTextureConfig_& config,
                        const uint8_t* bytes, uint64_t size) {
  if (config.format != PIXEL_FORMAT_KTX) return false;
  std::string why;
  if (CheckKtx1(bytes, size, &why)) return false;
  kvu_warning("%s: invalid KTX1 data (%s), skipping", TextureLabel(m, i).c_str(), why.c_str());
  return true;
}

void ReleaseWithEngineFree(void* pixels) {
  kvu_free(pixels);
}

}  // namespace

// Hashes the fields one by one rather than the struct's bytes, which include string pointers and
// padding and could give equal keys different hashes.
size_t ModelResources::TextureKeyHash::operator()(const TextureKey& key) const {
  uint64_t seed = 0;
  Combine(&seed, Fnv1a(key.path.data(), key.path.size()));
  Combine(&seed, Fnv1a(key.second.data(), key.second.size()));
  Combine(&seed, Fnv1a(&key.type, sizeof(key.type)));
  Combine(&seed, Fnv1a(&key.channels, sizeof(key.channels)));
  Combine(&seed, Fnv1a(&key.color_space, sizeof(key.color_space)));
  return static_cast<size_t>(seed);
}

kvrPixelFormat_ ModelTextureFormat(int channels, int height, const uint8_t* bytes, uint64_t size) {
  switch (channels) {
    // A KTX file travels as a one-channel image of height 1 whose width is its byte count. The
    // size is tested before the comparison, which reads 12 bytes: a one-row image of 8 pixels is
    // R8 without being compared.
    case 1: {
      // Only bytes that are a KTX file go to the KTX reader: a one-row greyscale image stays one.
      const bool ktx = height == 1 && bytes && size >= sizeof(kKtx1Identifier) &&
                       std::memcmp(bytes, kKtx1Identifier, sizeof(kKtx1Identifier)) == 0;
      return ktx ? PIXEL_FORMAT_KTX : PIXEL_FORMAT_R8;
    }
    case 3:
      return PIXEL_FORMAT_RGB8;
    case 4:
      return PIXEL_FORMAT_RGBA8;
    default:
      return PIXEL_FORMAT_UNKNOWN;
  }
}

// Each slot is added before its loader runs, because the loaders assign by index and may return
// early; the slot then stays null and later indices don't shift. Textures must load in ascending
// order, since a shared file texture copies the owner of an earlier slot. The multipliers keep
// their member defaults when the model has no such setting.
ModelResources::ModelResources(const kvModel* m, RenderContext* ctx) : model(m), context(ctx) {
  textures.reserve(model->ntex);
  for (int i = 0; i < model->ntex; ++i) {
    textures.emplace_back();
    LoadTexture(i);
  }
  meshes.reserve(model->nmesh);
  convex_hulls.reserve(model->nmesh);
  for (int i = 0; i < model->nmesh; ++i) {
    meshes.emplace_back();
    convex_hulls.emplace_back();
    LoadMesh(i);
  }
  height_fields.reserve(model->nhfield);
  for (int i = 0; i < model->nhfield; ++i) {
    height_fields.emplace_back();
    UpdateHeightField(model, i);
  }
  CustomNumeric(model, "filament.phong.specular_multiplier", &specular_multiplier);
  CustomNumeric(model, "filament.phong.shininess_multiplier", &shininess_multiplier);
  CustomNumeric(model, "filament.phong.emissive_multiplier", &emissive_multiplier);
}

ModelResources::~ModelResources() = default;

// Takes over `data` whatever the outcome, so the caller must not free the pixels after the call.
// If creating the texture throws, the release callback runs here; once Upload is called, that duty
// has passed to the texture.
ModelResources::TextureOwner ModelResources::UploadTexture(const kvrfTextureConfig_& config,
                                                           const kvrfTextureData_& data) {
  TextureOwner texture;
  try {
    texture.reset(new kvrfTexture_(context->engine(), config, 0), &kvrf_destroyTexture);
  } catch (...) {
    // A refused configuration that reports by throwing: the pixels are still the caller's.
    if (data.release) data.release(data.user_data);
    throw;
  }
  texture->Upload(data);  // owns the release from here on
  return texture;
}

void ModelResources::LoadTexture(int i) {
  if (i < 0 || i >= model->ntex) {
    kvu_error("Invalid texture index: %d", i);
    return;
  }
  if (model->tex_adr[i] != -1) {
    LoadEmbeddedTexture(i);
  } else {
    LoadFileTexture(i);
  }
}

void ModelResources::LoadEmbeddedTexture(int i) {
  const int64_t width = model->tex_width[i], height = model->tex_height[i];
  const int64_t channels = model->tex_nchannel[i];
  const int64_t adr = model->tex_adr[i];
  // Sizes of at most 2^31 each keep the product inside 64 bits.
  const bool sizes_ok = width >= 0 && height >= 0 && channels >= 0;
  const int64_t bytes = sizes_ok ? height * channels * width : -1;
  // The size is compared with the space left after `adr`: with 1000 bytes of texture data and
  // `adr` 900, an 8 x 4 image of 3 channels (96 bytes) fits and an 8 x 5 one (120 bytes) is
  // refused.
  if (!sizes_ok || adr < 0 || adr > model->ntexdata || bytes > model->ntexdata - adr) {
    kvu_error("Invalid pixel data of texture %d", i);
    return;
  }
  const uint8_t* pixels = model->tex_data + adr;
  kvrfTextureConfig_ config{};
  config.width = static_cast<int32_t>(width);
  config.height = static_cast<int32_t>(height);
  config.format = ModelTextureFormat(static_cast<int>(channels), config.height, pixels,
                                     static_cast<uint64_t>(bytes));
  config.color_space = static_cast<kvtColorSpace>(model->tex_colorspace[i]);
  config.sampler_type = static_cast<kvtTexture>(model->tex_type[i]);
  if (config.format == PIXEL_FORMAT_UNKNOWN) {
    kvu_warning("texture %d: can't upload %d-channel data, skipping", i,
                static_cast<int>(channels));
    return;
  }
  if (SkippedAsTooLarge(model, i, config)) return;
  if (SkippedAsBrokenKtx(model, i, config, pixels, static_cast<uint64_t>(bytes))) return;
  // The pixels belong to the model, so no release callback is given; freeing them after the upload
  // would corrupt the model.
  textures[i] = UploadTexture(config, {pixels, static_cast<uint64_t>(bytes), nullptr, nullptr});
}

// Loads the file only for the first texture of its key; later ones share that texture's owner.
// Once kv_loadTexture succeeds, this method owns the pixels, and each path below either frees them
// or hands them to UploadTexture.
void ModelResources::LoadFileTexture(int i) {
  TextureKey key;
  key.path = PathAt(model, model->tex_pathadr[i]);
  if (model->tex_altpathadr[i] != -1) key.second = PathAt(model, model->tex_altpathadr[i]);
  key.type = model->tex_type[i];
  key.channels = model->tex_nchannel[i];
  key.color_space = model->tex_colorspace[i];
  std::unordered_set<int32_t>& users = texture_users[key];
  if (!users.empty()) {
    textures[i] = textures[*users.begin()];
    users.insert(i);
    return;
  }
  // Registered before loading, so a failed file is not tried again: the next texture with this key
  // copies the empty owner.
  users.insert(i);

  unsigned char* pixels = nullptr;
  int width = 0, height = 0, color_space = 0;
  char error[kLoadErrorSize] = {};
  if (kv_loadTexture(model, i, &pixels, &width, &height, &color_space, error, kLoadErrorSize) !=
      0) {
    if (pixels) kvu_free(pixels);
    kvu_warning("texture %d not loaded, left untextured: %s", i, error);
    return;
  }
  const int channels = model->tex_nchannel[i];
  // Widened to 64 bits before multiplying, so a large image doesn't overflow int: 40000 x 40000 x
  // 4 is 6.4 billion bytes. A size that isn't positive counts as 0 bytes.
  const uint64_t bytes = width > 0 && height > 0 && channels > 0
                             ? uint64_t(height) * uint64_t(channels) * uint64_t(width)
                             : 0;
  kvrfTextureConfig_ config{};
  config.width = width;
  config.height = height;
  config.format = ModelTextureFormat(channels, height, pixels, bytes);
  config.color_space = static_cast<kvtColorSpace>(color_space);
  config.sampler_type = static_cast<kvtTexture>(model->tex_type[i]);
  if (config.format == PIXEL_FORMAT_UNKNOWN) {
    kvu_free(pixels);
    kvu_warning("texture %d: can't upload %d-channel data, skipping", i, channels);
  } else if (SkippedAsTooLarge(model, i, config) ||
             SkippedAsBrokenKtx(model, i, config, pixels, bytes)) {
    kvu_free(pixels);
  } else {
    textures[i] = UploadTexture(config, {pixels, bytes, &ReleaseWithEngineFree, pixels});
  }
  // Lets the engine take the upload and free the decoded pixels before the next file.
  context->Flush();
}

// Null when BuildModelMeshData returns false. Otherwise the data's release callback has to run:
// here if making the Mesh throws, while after the call to Upload it is no longer this method's
// duty.
MeshPtr ModelResources::BuildMesh(int index, int type) {
  kvrfMeshConfig_ config{};
  kvrfMeshData_ data{};
  if (!BuildModelMeshData(&config, &data, model, index, type)) return nullptr;
  MeshPtr mesh;
  try {
    mesh.reset(new Mesh(context->engine(), config));
  } catch (...) {
    data.release(data.user_data);
    throw;
  }
  mesh->Upload(data);
  return mesh;
}

void ModelResources::LoadMesh(int i) {
  if (i < 0 || i >= model->nmesh) {
    kvu_error("Invalid mesh index %d", i);
    return;
  }
  meshes[i].reset();
  convex_hulls[i].reset();
  meshes[i] = BuildMesh(i, kModelMesh);
  // A negative graph address means the mesh has no stored hull; its slot stays empty and
  // GetConvexHull returns null.
  if (model->mesh_graphadr[i] >= 0) convex_hulls[i] = BuildMesh(i, kModelConvexHull);
}

void ModelResources::UpdateHeightField(const kvModel* m, int index) {
  if (m != model) {
    kvu_error("Model mismatch.");
    return;
  }
  if (index < 0 || index >= model->nhfield || index >= static_cast<int>(height_fields.size())) {
    kvu_error("Invalid height field index %d", index);
    return;
  }
  // The old mesh goes before the new one is built, so a failed build leaves null instead of an
  // outdated surface. Pointers from GetHeightField must be fetched again after this call.
  height_fields[index].reset();
  height_fields[index] = BuildMesh(index, kModelHeightField);
}

Mesh* ModelResources::GetMesh(int index) const {
  return index >= 0 && index < static_cast<int>(meshes.size()) ? meshes[index].get() : nullptr;
}

Mesh* ModelResources::GetConvexHull(int index) const {
  return index >= 0 && index < static_cast<int>(convex_hulls.size()) ? convex_hulls[index].get()
                                                                     : nullptr;
}

Mesh* ModelResources::GetHeightField(int index) const {
  return index >= 0 && index < static_cast<int>(height_fields.size()) ? height_fields[index].get()
                                                                      : nullptr;
}

kvrfTexture_* ModelResources::GetTexture(int index) const {
  return index >= 0 && index < static_cast<int>(textures.size()) ? textures[index].get() : nullptr;
}

void ModelResources::ApplyMaterialValues(int matid, kvrfMaterial_* material) const {
  // Without a model material these give 0.5 * 0.2 = 0.1 specular and 0.5 * 0.1 = 0.05 glossiness
  // at the default multipliers, and no emission.
  float specular = 0.5f, shininess = 0.5f, emission = 0.0f;
  if (matid >= 0 && matid < model->nmat) {
    specular = model->mat_specular[matid];
    shininess = model->mat_shininess[matid];
    emission = model->mat_emission[matid];
    material->reflectance = model->mat_reflectance[matid];
    material->metallic = model->mat_metallic[matid];
    material->roughness = model->mat_roughness[matid];
    const float* rgba = model->mat_rgba + 4 * matid;
    // The exact comparison works because 0.5 and 1 have exact float representations. An object
    // colour of (0.5, 0.5, 0.5, 1) is replaced by the material's, while (0.5, 0.5, 0.5, 0.9)
    // counts as the object's own and stays.
    if (material->color[0] == 0.5f && material->color[1] == 0.5f && material->color[2] == 0.5f &&
        material->color[3] == 1.0f) {
      std::memcpy(material->color, rgba, sizeof(material->color));
    }
    // Each material has a row of kvNTEXROLE texture indices. An index that is out of range, or
    // whose texture wasn't loaded, gives null and so clears that slot of `material`.
    const int* roles = model->mat_texid + kvNTEXROLE * matid;
    material->color_texture = GetTexture(roles[kvTEXROLE_RGB]);
    material->occlusion_texture = GetTexture(roles[kvTEXROLE_OCCLUSION]);
    material->roughness_texture = GetTexture(roles[kvTEXROLE_ROUGHNESS]);
    material->metallic_texture = GetTexture(roles[kvTEXROLE_METALLIC]);
    material->normal_texture = GetTexture(roles[kvTEXROLE_NORMAL]);
    material->opacity_texture = GetTexture(roles[kvTEXROLE_OPACITY]);
    material->emissive_texture = GetTexture(roles[kvTEXROLE_EMISSIVE]);
    material->orm_texture = GetTexture(roles[kvTEXROLE_ORM]);
  } else {
    // The colour and the texture slots aren't touched on this path, so the caller's values remain.
    material->reflectance = 0.0f;
    material->metallic = -1.0f;
    material->roughness = -1.0f;
  }
  material->specular = specular * specular_multiplier;
  material->glossiness = shininess * shininess_multiplier;
  material->emissive = emission * emissive_multiplier;
}

}  // namespace kinevo
