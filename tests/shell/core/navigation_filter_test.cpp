#include <gtest/gtest.h>

#include "shell/core/navigation_filter.h"

namespace orvane_desktop {
namespace {

TEST(NavigationFilter, RefusesOnlyTheUpdateSchemeAndAllowsEverythingElse) {
  const std::pair<const char*, NavigationVerdict> cases[] = {
      {"orvane://localhost/index.html", NavigationVerdict::Allow},
      {"http://127.0.0.1:8765/deep/page?q=1", NavigationVerdict::Allow},
      {"http://127.0.0.1:8766/", NavigationVerdict::Allow},  // another local port
      {"http://localhost:8765/", NavigationVerdict::Allow},
      {"https://example.com/", NavigationVerdict::Allow},
      {"about:blank", NavigationVerdict::Allow},
      {"file:///etc/passwd", NavigationVerdict::Allow},
      {"data:text/html,hi", NavigationVerdict::Allow},
      {"orvane://other/index.html", NavigationVerdict::Allow},
      {"orvane-updates:x", NavigationVerdict::Allow},  // a longer scheme is another scheme
      {"orvane-update", NavigationVerdict::Allow},     // no scheme at all
      {"", NavigationVerdict::Allow},
      {"orvane-update://install", NavigationVerdict::RefuseAndInstall},
      {"orvane-update:install?x=1#y", NavigationVerdict::RefuseAndInstall},
      {"ORVANE-UPDATE:now", NavigationVerdict::RefuseAndInstall},
      {"orvane-update:", NavigationVerdict::RefuseAndInstall},
  };
  for (const auto& [uri, verdict] : cases) EXPECT_EQ(filter_navigation_uri(uri), verdict) << uri;
}

TEST(NavigationFilter, UpdateRequestsCountOnlyFromTheAgentsPage) {
  const std::optional<std::string> agent = "http://127.0.0.1:8765";
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8765/", true},
      {"http://127.0.0.1:8765/deep/page?q=1#f", true},
      {"http://127.0.0.1:8766/", false},
      {"http://localhost:8765/", false},
      {"https://127.0.0.1:8765/", false},
      {"https://example.com/", false},
      {"orvane://localhost/index.html", false},  // the splash page
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"", false},
  };
  for (const auto& [shown, counts] : cases)
    EXPECT_EQ(update_request_counts(shown, agent), counts) << shown;
  // Before any ready line there is no agent's page.
  EXPECT_FALSE(update_request_counts("http://127.0.0.1:8765/", std::nullopt));
}

}  // namespace
}  // namespace orvane_desktop
