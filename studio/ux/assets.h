// The Studio's asset files (fonts, material packages, the environment light) beside the _studio
// module: resolving resource names to files, the engine resource provider that serves them under
// "font:" and "filament:", and reading single files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct kvResource_;

namespace kinevo::studio {

// Maps an asset file name (no prefix) to the file's bytes; empty when missing or unreadable.
using AssetLoader = std::function<std::vector<uint8_t>(std::string_view)>;

// The file part of a resource name: everything after the first colon, or the whole name.
std::string_view AssetFilePart(std::string_view resource_name);

// Whether a file part names a file inside the asset folder: not empty, not absolute, and with no
// ".." component.
bool IsInsideAssetFolder(std::string_view file_part);

// The folder of the loaded module that holds this code (the _studio library), if it can be found.
std::optional<std::filesystem::path> ModuleFolder();

// The asset folder for a module folder: the first existing of <module>/../Resources/assets,
// <module>/assets and <module>/studio/assets, else <module>/assets. Throws
// std::filesystem::filesystem_error when an existence test fails for another reason than absence.
std::filesystem::path AssetFolder(const std::filesystem::path& module_folder);

// The path of a resource's file: the asset folder of `module_folder` joined with the file part;
// "assets/" + file part when there is no module folder.
std::string ResolveAssetPathFrom(const std::optional<std::filesystem::path>& module_folder,
                                 std::string_view resource_name);
// As above, for this module's own folder.
std::string ResolveAssetPath(std::string_view resource_name);

// The provider's callbacks (engine resource interface). They never throw.
int AssetProviderOpen(kvResource_* resource);
int AssetProviderRead(kvResource_* resource, const void** buffer);
void AssetProviderClose(kvResource_* resource);

// Registers the provider for "font" and "filament" unless a provider already serves "font:".
void RegisterAssetProvider();

// The bytes of the resource "font:" + name, read through the engine; empty on failure.
std::vector<uint8_t> ReadFontResource(std::string_view name);

// The bytes of `name` in `folder`; empty when the folder is empty, the name leaves the folder or
// the file cannot be read.
std::vector<uint8_t> ReadAssetFile(const std::string& folder, std::string_view name);

}  // namespace kinevo::studio
