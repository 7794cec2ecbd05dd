#pragma once
// The pages the program carries, brotli-compressed; a lookup decompresses into a new buffer.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_desktop {

class AssetMap {
 public:
  void add(std::string path, std::span<const std::uint8_t> compressed);

  // The decompressed bytes, or nullopt for an unknown path or bytes that fail to decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;
  std::vector<std::string> paths() const;

  // Content-security hashes: none are configured, page-wide or per page.
  std::vector<std::string> global_csp_hashes() const { return {}; }
  std::vector<std::string> page_csp_hashes(std::string_view) const { return {}; }

 private:
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> entries_;
};

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> bytes);

// The embedded splash page, compressed (generated at build time from shell/dist/index.html).
std::span<const std::uint8_t> splash_page_brotli();

// The map that start-up hands to the context: the single entry "/index.html".
AssetMap embedded_assets();

}  // namespace orvane_desktop
