// Semantic versions: the input's lines as versions. What parses prints back as the same text,
// and the ranking of any two versions is antisymmetric and ties exactly on equal versions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/core/update_semver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane_desktop::update;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<SemVer> versions;
  while (true) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    if (const std::optional<SemVer> v = parse_semver(line)) {
      if (v->to_string() != line) std::abort();
      versions.push_back(*v);
    }
    if (const std::optional<SemVer> v = parse_announced_version(line)) {
      const std::optional<SemVer> again = parse_semver(v->to_string());
      if (!again || !same_version(*again, *v)) std::abort();
      versions.push_back(*v);
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  for (const SemVer& a : versions) {
    for (const SemVer& b : versions) {
      const int ab = compare_versions(a, b);
      if (ab != -compare_versions(b, a)) std::abort();
      if ((ab == 0) != same_version(a, b)) std::abort();
    }
  }
  return 0;
}
