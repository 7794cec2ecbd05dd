#include "shell/core/navigation_filter.h"

#include "shell/core/url_origin.h"

namespace orvane_desktop {

NavigationVerdict filter_navigation_uri(std::string_view uri) {
  // Only the exact scheme: "orvane-updates:" is another one and loads like any other URL.
  const auto scheme = url_scheme(uri);
  if (scheme && *scheme == kUpdateScheme) return NavigationVerdict::RefuseAndInstall;
  return NavigationVerdict::Allow;
}

bool update_request_counts(std::string_view shown_page_uri,
                           const std::optional<std::string>& agent_origin) {
  if (!agent_origin) return false;
  const auto origin = url_origin(shown_page_uri);
  return origin && *origin == *agent_origin;
}

}  // namespace orvane_desktop
