// The model bundle "KVBD": an engine model in its saved form followed by the file contents of the
// textures that the model names by path, so that the web viewer loads the model without a file
// system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kinevo/kv_model.h>

namespace kinevo::studio {

inline constexpr std::array<uint8_t, 4> kModelBundleMagic = {'K', 'V', 'B', 'D'};
inline constexpr uint32_t kModelBundleVersion = 1;
inline constexpr size_t kModelBundleHeaderSize = 24;
inline constexpr size_t kBundleRecordHeadSize = 12;

// Whether a texture path may be read into a bundle: a plain file name relative to the model's
// folder, with no folder part "..", no provider prefix ("name:...") and not absolute. The bundle
// goes to a browser, so a model must not be able to name any other file.
bool IsBundleTexturePath(std::string_view path);

// Writes the bundle of `model` (borrowed). Texture files are read from the model's folder and
// carry their paths as the model file writes them. A texture that is left out adds one message to
// `warnings` when given: its path, ": " and the reason. Throws std::length_error when the model
// cannot be saved.
std::vector<uint8_t> SerializeModelBundle(const kvModel* model, std::vector<std::string>* warnings);

struct ModelBundleRecord {
  std::span<const uint8_t> path;
  std::span<const uint8_t> data;
};

// A parsed bundle: views into the caller's bytes.
struct ModelBundleView {
  std::span<const uint8_t> model;
  std::vector<ModelBundleRecord> records;
};

// Reads a bundle; false when it is not well formed. Bytes after the last record are ignored.
bool ParseModelBundle(const uint8_t* bytes, size_t length, ModelBundleView* out);

}  // namespace kinevo::studio
