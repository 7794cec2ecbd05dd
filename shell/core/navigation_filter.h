#pragma once
// Which navigations window "main" may make: its own splash page and the agent's page only. A
// navigation to the scheme "orvane-update" is the page's request for an update install.

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

inline constexpr std::string_view kUpdateScheme = "orvane-update";

enum class NavigationVerdict {
  Allow,
  Refuse,
  RefuseAndInstall,  // refused, and an update install is requested
};

NavigationVerdict filter_navigation_uri(std::string_view uri, std::string_view splash_origin,
                                        const std::optional<std::string>& agent_origin);

}  // namespace orvane_desktop
