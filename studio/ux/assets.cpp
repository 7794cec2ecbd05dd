// Asset files beside the module and the engine resource provider that serves them.
#include "studio/ux/assets.h"

#include <dlfcn.h>
#include <kinevo/kinevo.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>

namespace kinevo::studio {
namespace {

namespace fs = std::filesystem;

// Per open resource, in the resource record's data slot.
struct OpenAsset {
  std::ifstream stream;
  int size = 0;
  // Filled by AssetProviderRead, which lends out a pointer to it, so the bytes last only as long
  // as this record.
  std::vector<char> buffer;
};

}  // namespace

std::string_view AssetFilePart(std::string_view resource_name) {
  // Only the first colon splits: "font:a:b" gives "a:b", and "font:" gives an empty part, which
  // IsInsideAssetFolder refuses. The view points into the caller's characters.
  size_t colon = resource_name.find(':');
  return colon == std::string_view::npos ? resource_name : resource_name.substr(colon + 1);
}

bool IsInsideAssetFolder(std::string_view file_part) {
  // A NUL inside the name would end it early once it is passed on as a C string, so the file
  // opened would differ from the name checked.
  if (file_part.empty() || file_part.find('\0') != std::string_view::npos) return false;
  fs::path path{std::string(file_part)};
  // Joining a folder with an absolute path drops the folder, so such a name would escape it.
  if (path.is_absolute() || path.has_root_path()) return false;
  // Whole components are compared: "a..b.ttf" passes, "fonts/../x" does not.
  for (const fs::path& part : path) {
    if (part == "..") return false;
  }
  return true;
}

std::optional<fs::path> ModuleFolder() {
  Dl_info info{};
  // The address of this very function leads dladdr to the library that contains it.
  if (dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 || !info.dli_fname ||
      !info.dli_fname[0]) {
    return std::nullopt;
  }
  std::error_code ec;
  fs::path file = fs::canonical(info.dli_fname, ec);
  // canonical follows symbolic links but needs the file to exist; absolute is the fallback that
  // does not.
  if (ec) file = fs::absolute(info.dli_fname, ec);
  if (ec) return std::nullopt;
  return file.parent_path();
}

fs::path AssetFolder(const fs::path& module_folder) {
  const fs::path candidates[] = {
      module_folder.parent_path() / "Resources" / "assets",
      module_folder / "assets",
      module_folder / "studio" / "assets",
  };
  for (const fs::path& candidate : candidates) {
    if (fs::exists(candidate)) return candidate;
  }
  return module_folder / "assets";
}

std::string ResolveAssetPathFrom(const std::optional<fs::path>& module_folder,
                                 std::string_view resource_name) {
  const std::string file(AssetFilePart(resource_name));
  // This path is relative, so it depends on the process's working directory.
  if (!module_folder) return "assets/" + file;
  return (AssetFolder(*module_folder) / file).string();
}

std::string ResolveAssetPath(std::string_view resource_name) {
  return ResolveAssetPathFrom(ModuleFolder(), resource_name);
}

int AssetProviderOpen(kvResource* resource) {
  if (!resource || !resource->name) return 0;
  try {
    const std::string_view name = resource->name;
    if (!IsInsideAssetFolder(AssetFilePart(name))) {
      kvu_warning("Asset name outside the asset folder: %s", resource->name);
      return 0;
    }
    const std::string path = ResolveAssetPath(name);
    auto asset = std::make_unique<OpenAsset>();
    // Opening at the end makes tellg below return the file's size.
    asset->stream.open(path, std::ios::binary | std::ios::ate);
    if (!asset->stream.is_open()) {
      kvu_warning("Cannot open file %s", path.c_str());
      return 0;
    }
    const std::streamoff end = asset->stream.tellg();
    if (end < 0) {
      kvu_warning("Cannot open file %s", path.c_str());
      return 0;
    }
    // The engine counts resource sizes in an int.
    if (end > INT_MAX) {
      kvu_warning("Asset file too large: %s", path.c_str());
      return 0;
    }
    asset->size = static_cast<int>(end);
    asset->stream.seekg(0);
    // A return of 0 also means failure, so an empty file counts as not opened; the unique_ptr
    // still closes it.
    if (asset->size == 0) return 0;
    // From here the resource owns the record, and AssetProviderClose must free it.
    resource->data = asset.release();
    return static_cast<OpenAsset*>(resource->data)->size;
  } catch (const std::exception& e) {
    kvu_warning("Cannot open asset %s: %s", resource->name, e.what());
  } catch (...) {
    kvu_warning("Cannot open asset %s", resource->name);
  }
  return 0;
}

int AssetProviderRead(kvResource* resource, const void** buffer) {
  if (!resource || !resource->data || !buffer) return 0;
  try {
    auto* asset = static_cast<OpenAsset*>(resource->data);
    asset->buffer.resize(static_cast<size_t>(asset->size));
    // A short read fails the stream, and the caller's pointer is then left untouched.
    if (!asset->stream.read(asset->buffer.data(), asset->size)) return 0;
    *buffer = asset->buffer.data();
    return asset->size;
  } catch (...) {
    return 0;
  }
}

void AssetProviderClose(kvResource* resource) {
  if (!resource) return;
  delete static_cast<OpenAsset*>(resource->data);
  // Clearing the slot makes a second close harmless and a later read return 0.
  resource->data = nullptr;
}

void RegisterAssetProvider() {
  // Makes repeated calls harmless; "filament" is registered only together with "font".
  if (kvp_findProvider("font:")) return;
  kvpResourceProvider provider;
  // The defaults go in first, since setting them later could overwrite the callbacks.
  kvp_defaultProvider(&provider);
  provider.open = &AssetProviderOpen;
  provider.read = &AssetProviderRead;
  provider.close = &AssetProviderClose;
  provider.prefix = "font";
  kvp_registerProvider(&provider);
  provider.prefix = "filament";
  kvp_registerProvider(&provider);
}

std::vector<uint8_t> ReadFontResource(std::string_view name) {
  const std::string resource_name = "font:" + std::string(name);
  kvResource* resource = kvu_openResource("", resource_name.c_str(), nullptr, nullptr, 0);
  if (!resource) return {};
  std::vector<uint8_t> bytes;
  const void* data = nullptr;
  const int count = kvu_readResource(resource, &data);
  if (count > 0 && data) {
    const auto* begin = static_cast<const uint8_t*>(data);
    // The bytes are copied before the close below, which frees the buffer they lie in when
    // AssetProviderRead supplied it.
    bytes.assign(begin, begin + count);
  }
  kvu_closeResource(resource);
  return bytes;
}

std::vector<uint8_t> ReadAssetFile(const std::string& folder, std::string_view name) {
  // The name is taken whole, without AssetFilePart, so a prefix such as "font:" would count as
  // part of the file name.
  if (folder.empty() || !IsInsideAssetFolder(name)) return {};
  std::ifstream in(fs::path(folder) / std::string(name), std::ios::binary);
  if (!in) return {};
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  return bytes;
}

}  // namespace kinevo::studio
