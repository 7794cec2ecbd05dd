#include "shell/core/navigation_filter.h"

#include "shell/core/absolute_url.h"
#include "shell/core/url_origin.h"

namespace orvane_desktop {

namespace {

// The same URL once read by the shell's parser: the web view may write in another form a URL
// that the shell serialised.
bool same_url_as_serialised(std::string_view uri, std::string_view href) {
  if (uri == href) return true;
  const auto parsed = parse_absolute_url(uri);
  return parsed && parsed->href == href;
}

std::string_view without_fragment(std::string_view uri) {
  return uri.substr(0, uri.find('#'));
}

// What the refusal calls the page that asked: its origin, or its scheme when the origin is opaque.
std::string describe_page(std::string_view uri) {
  if (auto origin = url_origin(uri)) return *origin;
  if (auto scheme = url_scheme(uri)) return *scheme + ": URL";
  return "no URL";
}

}  // namespace

NavigationVerdict filter_navigation_uri(std::string_view uri) {
  // Only the exact scheme: "orvane-updates:" is another one and loads like any other URL.
  const auto scheme = url_scheme(uri);
  if (scheme && *scheme == kUpdateScheme) return NavigationVerdict::RefuseAndInstall;
  return NavigationVerdict::Allow;
}

void AgentPageTracker::load_requested(std::string href) {
  href_ = std::move(href);
  load_ = Load::REQUESTED;
  page_uri_.reset();
}

void AgentPageTracker::navigation_allowed(std::string_view uri) {
  if (load_ == Load::REQUESTED && same_url_as_serialised(uri, href_)) load_ = Load::ALLOWED;
}

void AgentPageTracker::load_started() {
  if (load_ == Load::ALLOWED)
    load_ = Load::STARTED;
  else if (load_ == Load::STARTED)
    load_ = Load::NONE;  // another load replaced the agent's before it committed
}

void AgentPageTracker::load_committed(std::string_view uri) {
  if (load_ != Load::STARTED) return;
  load_ = Load::NONE;
  page_uri_ = std::string(uri);
}

void AgentPageTracker::load_failed() {
  if (load_ == Load::STARTED) load_ = Load::NONE;
}

Status check_update_request(std::string_view shown_page_uri,
                            const std::optional<std::string>& agent_page_uri) {
  constexpr std::string_view kRefused =
      "Update not installed: only the page of the local agent may ask for it";
  if (!agent_page_uri) return Fail(std::string(kRefused) + ", and that page has not loaded yet.");
  const auto agent_origin = url_origin(*agent_page_uri);
  const bool counts = agent_origin
                          ? url_origin(shown_page_uri) == agent_origin
                          : without_fragment(shown_page_uri) == without_fragment(*agent_page_uri);
  if (counts) return {};
  return Fail(std::string(kRefused) + ", not this page (" + describe_page(shown_page_uri) + ").");
}

}  // namespace orvane_desktop
