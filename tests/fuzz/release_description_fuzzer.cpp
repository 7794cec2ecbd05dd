// The release description an update server returns, within the size the check downloads. A
// description that parses names a version that prints and parses back, carries a package in one
// of its two forms, and gives this platform's package only from what it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "shell/core/update_config.h"
#include "shell/core/update_release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane_desktop::update;
  const UpdaterConfig config;
  if (size > config.check_limits.max_body_bytes) return 0;  // the download stops before that
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  is_rfc3339(body);
  is_absolute_url(body);
  const ReleaseParseResult result = parse_release_description(body);
  const auto* release = std::get_if<ReleaseDescription>(&result);
  if (!release) return 0;
  const auto again = parse_semver(release->version.to_string());
  if (!again || !same_version(*again, release->version)) std::abort();
  if (release->platforms.has_value() == release->flat.has_value()) std::abort();
  if (release->pub_date && !is_rfc3339(*release->pub_date)) std::abort();
  for (std::string_view kind : {"", "deb", "appimage"}) {
    const auto chosen = choose_package(*release, config.target, config.arch, kind);
    if (release->flat && (!chosen || chosen->url != release->flat->url)) std::abort();
    if (chosen && !is_absolute_url(chosen->url)) std::abort();
  }
  return 0;
}
