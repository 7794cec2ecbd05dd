#include <gtest/gtest.h>

#include "shell/core/navigation_filter.h"

namespace orvane_desktop {
namespace {

TEST(NavigationFilter, AllowsOnlyTheSplashAndTheAgentOrigins) {
    const std::optional<std::string> agent = "http://127.0.0.1:8765";
    const std::pair<const char*, NavigationVerdict> cases[] = {
        {"orvane://localhost/index.html", NavigationVerdict::Allow},
        {"http://127.0.0.1:8765/", NavigationVerdict::Allow},
        {"http://127.0.0.1:8765/deep/page?q=1", NavigationVerdict::Allow},
        {"about:blank", NavigationVerdict::Allow},
        {"http://127.0.0.1:8766/", NavigationVerdict::Refuse},
        {"https://127.0.0.1:8765/", NavigationVerdict::Refuse},
        {"http://localhost:8765/", NavigationVerdict::Refuse},
        {"https://example.com/", NavigationVerdict::Refuse},
        {"file:///etc/passwd", NavigationVerdict::Refuse},
        {"data:text/html,hi", NavigationVerdict::Refuse},
        {"javascript:alert(1)", NavigationVerdict::Refuse},
        {"orvane://other/index.html", NavigationVerdict::Refuse},
        {"orvane-update://install", NavigationVerdict::RefuseAndInstall},
        {"ORVANE-UPDATE:now", NavigationVerdict::RefuseAndInstall},
        {"orvane-updates://install", NavigationVerdict::Refuse},
    };
    for (const auto& [uri, verdict] : cases)
        EXPECT_EQ(filter_navigation_uri(uri, "orvane://localhost", agent), verdict) << uri;
    // Before any ready line, the agent's origin is not let through.
    EXPECT_EQ(filter_navigation_uri("http://127.0.0.1:8765/", "orvane://localhost", std::nullopt),
              NavigationVerdict::Refuse);
}

}  // namespace
}  // namespace orvane_desktop
