// Writing a model bundle: the saved model, then one record per texture file the model names.
#include "studio/web/model_bundle.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

constexpr int kErrorBufferSize = 1024;
// The tex_adr value that sends a texture to the file lookup; SerializeModelBundle passes over any
// other value.
constexpr kvtSize kNoTextureData = -1;
constexpr char kOutsideFolder[] = "path is outside the model's folder";
constexpr char kReadFailed[] = "read failed";

// Closes an open resource when it goes out of scope.
class OpenResource {
 public:
  explicit OpenResource(kvResource* resource) : resource_(resource) {}
  // A copy would close the same resource a second time.
  OpenResource(const OpenResource&) = delete;
  OpenResource& operator=(const OpenResource&) = delete;
  ~OpenResource() {
    if (resource_) kvu_closeResource(resource_);
  }
  kvResource* get() const { return resource_; }

 private:
  kvResource* resource_;
};

// Deletes an engine virtual file system when it goes out of scope.
class VirtualFileSystem {
 public:
  VirtualFileSystem() { kv_defaultVFS(&vfs_); }
  VirtualFileSystem(const VirtualFileSystem&) = delete;
  VirtualFileSystem& operator=(const VirtualFileSystem&) = delete;
  ~VirtualFileSystem() { kv_deleteVFS(&vfs_); }
  const kvVFS* get() const { return &vfs_; }

 private:
  kvVFS vfs_;
};

// The texture's path in the model's path buffer, or an empty view when it has none.
std::string_view TexturePath(const kvModel* model, int texture) {
  // The view points into the model's buffer and must not outlive the model. An address outside the
  // buffer gives an empty view, and without a terminator the path ends with the buffer: with
  // npaths 10 and address 6, at most 4 characters are returned.
  const int at = model->tex_pathadr[texture];
  if (at < 0 || at >= model->npaths || !model->paths) return {};
  const char* start = model->paths + at;
  const size_t room = static_cast<size_t>(model->npaths - at);
  const void* end = std::memchr(start, '\0', room);
  const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - start) : room;
  return {start, length};
}

// The folder of the model's file, from which its relative texture paths are read; empty when the
// model has none.
std::string ModelFolder(const kvModel* model) {
  if (model->nmodeldir <= 0 || !model->modeldir) return {};
  const size_t room = static_cast<size_t>(model->nmodeldir);
  const void* end = std::memchr(model->modeldir, '\0', room);
  // The string constructor reads up to a terminator, so a folder without one inside its nmodeldir
  // bytes counts as no folder.
  return end ? std::string(model->modeldir) : std::string();
}

// The record is a u32 path length, a u64 data length, the path and the data, as ParseModelBundle
// reads it. The path "a.png" with 10 data bytes takes 12 + 5 + 10 = 27 bytes.
void AppendRecord(std::vector<uint8_t>& out, std::string_view path, const void* data, size_t size) {
  const size_t at = out.size();
  out.resize(at + kBundleRecordHeadSize + path.size() + size);
  uint8_t* p = out.data() + at;
  wire::PutU32(p, static_cast<uint32_t>(path.size()));
  wire::PutU64(p + 4, size);
  std::memcpy(p + kBundleRecordHeadSize, path.data(), path.size());
  if (size > 0) std::memcpy(p + kBundleRecordHeadSize + path.size(), data, size);
}

}  // namespace

bool IsBundleTexturePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  // A colon before the first separator is a provider prefix (or a drive letter).
  const size_t separator = path.find_first_of("/\\");
  // Without a separator the whole path is searched. "x:a/b.png" is refused here, while "a/x:b.png"
  // passes.
  if (path.substr(0, separator).find(':') != std::string_view::npos) return false;
  size_t start = 0;
  // Whole parts are compared, so "a/../b" is refused at its second part while "a..b" passes. The
  // last part ends at path.size(), which puts start one past it and stops the loop.
  while (start <= path.size()) {
    const size_t end = std::min(path.find_first_of("/\\", start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::vector<uint8_t> SerializeModelBundle(const kvModel* model,
                                          std::vector<std::string>* warnings) {
  const int model_size = kv_sizeModel(model);
  if (model_size < 0) throw std::length_error("the model cannot be saved");

  // The header holds the magic at 0, the version at 4, the model size at 8 and the record count at
  // 16. The count is written last, once it is known how many files could be read.
  std::vector<uint8_t> out(kModelBundleHeaderSize + static_cast<size_t>(model_size));
  std::copy(kModelBundleMagic.begin(), kModelBundleMagic.end(), out.data());
  wire::PutU32(out.data() + 4, kModelBundleVersion);
  wire::PutU64(out.data() + 8, static_cast<uint64_t>(model_size));
  kv_saveModel(model, nullptr, out.data() + kModelBundleHeaderSize, model_size);

  // Declared before the loop so that it outlives each resource opened through it.
  VirtualFileSystem vfs;
  const std::string folder = ModelFolder(model);
  std::vector<std::string_view> met;
  uint64_t count = 0;
  const auto warn = [&](std::string_view path, std::string_view reason) {
    if (!warnings) return;
    std::string message(path);
    message += ": ";
    message += reason;
    warnings->push_back(std::move(message));
  };

  for (int i = 0; i < model->ntex; ++i) {
    if (model->tex_adr[i] != kNoTextureData) continue;
    const std::string_view path = TexturePath(model, i);
    if (path.empty()) continue;
    if (std::find(met.begin(), met.end(), path) != met.end()) continue;
    // Noted before the checks, so a path shared by several textures gives one record or one
    // warning.
    met.push_back(path);

    if (!IsBundleTexturePath(path)) {
      warn(path, kOutsideFolder);
      continue;
    }
    const std::string name(path);
    char error[kErrorBufferSize] = "";
    OpenResource resource(
        kvu_openResource(folder.c_str(), name.c_str(), vfs.get(), error, sizeof(error)));
    if (!resource.get()) {
      error[kErrorBufferSize - 1] = '\0';
      warn(path, error);
      continue;
    }
    const void* data = nullptr;
    const int size = kvu_readResource(resource.get(), &data);
    // An empty file is accepted even with null data and becomes a record of data length 0.
    if (size < 0 || (size > 0 && !data)) {
      warn(path, kReadFailed);
      continue;
    }
    // The bytes are copied while the resource is still open; it closes when this round ends.
    AppendRecord(out, path, data, static_cast<size_t>(size));
    ++count;
  }
  // Appending may have moved the buffer, so its address is taken anew.
  wire::PutU64(out.data() + 16, count);
  return out;
}

}  // namespace kinevo::studio
