#include "shell/core/navigation_filter.h"

#include "shell/core/url_origin.h"

namespace orvane_desktop {

NavigationVerdict filter_navigation_uri(std::string_view uri, std::string_view splash_origin,
                                        const std::optional<std::string>& agent_origin) {
    const auto scheme = url_scheme(uri);
    if (scheme && *scheme == kUpdateScheme) return NavigationVerdict::RefuseAndInstall;
    // Empty frames carry their parent's origin and load nothing.
    if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::Allow;
    const auto origin = url_origin(uri);
    if (!origin) return NavigationVerdict::Refuse;
    if (*origin == splash_origin) return NavigationVerdict::Allow;
    if (agent_origin && *origin == *agent_origin) return NavigationVerdict::Allow;
    return NavigationVerdict::Refuse;
}

}  // namespace orvane_desktop
