#pragma once
// The navigation filter of window "main": every navigation goes ahead, whatever its scheme, host
// or path, except one to the scheme "orvane-update", which is the page's request for an update
// install and never loads. Such a request counts only when it comes from the agent's page.

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

inline constexpr std::string_view kUpdateScheme = "orvane-update";

enum class NavigationVerdict {
  Allow,
  RefuseAndInstall,  // refused, and an update install is requested
};

NavigationVerdict filter_navigation_uri(std::string_view uri);

// Whether an update request counts: only while the document committed in window "main"'s top
// frame is of the agent's origin. A page of another origin that "main" was led to must not start
// an install.
bool update_request_counts(std::string_view shown_page_uri,
                           const std::optional<std::string>& agent_origin);

}  // namespace orvane_desktop
