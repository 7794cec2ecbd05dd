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

// Whether the web view moves to `href` within the shown document rather than loading it: `href`
// has a fragment and differs from the document's current URL in the fragment alone. The very same
// URL is loaded anew.
bool moves_within_document(std::string_view shown_uri, std::string_view href) {
  if (href.find('#') == std::string_view::npos) return false;
  const auto shown = parse_absolute_url(shown_uri);
  return shown && shown->href != href && without_fragment(shown->href) == without_fragment(href);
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

bool AgentPageTracker::load_requested(std::string href) {
  uri_before_change_.reset();
  page_finish_pending_ = false;
  taken_ = false;
  reloads_ = 0;
  if (moves_within_document(shown_uri_, href)) {
    load_ = Load::NONE;
    announced_load_running_ = false;
    page_uri_ = shown_uri_;
    shown_uri_ = std::move(href);  // where the document is now: announced again, it loads anew
    page_finish_pending_ = shown_ == Shown::COMMITTED;
    return shown_ == Shown::FINISHED;
  }
  // The same URL again while its load runs: the web view may fold the new navigation into that
  // load, starting none of its own, so that load's commit is still the agent's page.
  announced_load_running_ = announced_load_running_ && href == href_;
  href_ = std::move(href);
  load_ = Load::REQUESTED;
  page_uri_.reset();
  return false;
}

void AgentPageTracker::uri_changed(std::string_view uri) {
  // During a load the URI names that load (its redirects too), not the document still shown.
  if (shown_ == Shown::LOADING) return;
  uri_before_change_ = std::move(shown_uri_);
  shown_uri_ = std::string(uri);
}

void AgentPageTracker::navigation_allowed(std::string_view uri) {
  uri_before_change_.reset();
  const bool announced = same_url_as_serialised(uri, href_);
  // Another navigation may replace the running load without a start of its own: whose commit
  // comes next is not known any more.
  if (!announced) announced_load_running_ = false;
  if (load_ == Load::REQUESTED && announced)
    load_ = Load::ALLOWED;
  else if (load_ == Load::ALLOWED || load_ == Load::STOPPED)
    load_ = Load::REPLACED;  // it takes the place of the announced URL's load: the wait goes on
}

void AgentPageTracker::navigation_refused(std::string_view uri) {
  if (load_ != Load::REQUESTED || !same_url_as_serialised(uri, href_)) return;
  load_ = Load::NONE;
  taken_ = false;
}

void AgentPageTracker::load_started() {
  // A URI change just before is this load's own: the document shown so far keeps its URL.
  if (uri_before_change_) shown_uri_ = std::move(*uri_before_change_);
  uri_before_change_.reset();
  shown_ = Shown::LOADING;
  page_finish_pending_ = false;
  // A start while one in the announced URL's place runs replaced it before it committed: the wait
  // goes on, and only this load's commit at the announced URL itself counts.
  announced_load_running_ = load_ == Load::ALLOWED;
  if (load_ == Load::ALLOWED || load_ == Load::REPLACED)
    load_ = Load::STARTED;
  else if (load_ == Load::STOPPED)
    load_ = Load::NONE;  // no navigation led to it: the web view's error page for the failed load
}

std::optional<std::string> AgentPageTracker::take_reload() {
  if (page_uri_ || reloads_ >= kMaxReloads) return std::nullopt;
  // With the view idle, a navigation of the wait still to come (let through or not, started or
  // not) has been dropped; an ended or stopped wait counts when the agent was not the one failing.
  const bool due = (load_ == Load::NONE || load_ == Load::STOPPED) ? taken_ : true;
  if (!due) return std::nullopt;
  ++reloads_;
  load_ = Load::REQUESTED;
  taken_ = false;
  announced_load_running_ = false;
  uri_before_change_.reset();
  return href_;
}

void AgentPageTracker::other_page_requested() {
  load_ = Load::NONE;
  taken_ = false;
  announced_load_running_ = false;
}

void AgentPageTracker::load_committed(std::string_view uri) {
  uri_before_change_.reset();
  shown_ = Shown::COMMITTED;
  shown_uri_ = std::string(uri);
  // While the wait lasts, a document at the announced URL is the agent's page, whichever load
  // brought it. The first commit of a load started in the announced URL's place ends the wait.
  const bool agents =
      announced_load_running_ || (load_ != Load::NONE && same_url_as_serialised(uri, href_));
  announced_load_running_ = false;
  const bool in_its_place = load_ == Load::STARTED;
  if (in_its_place) load_ = Load::NONE;
  if (!agents) {
    if (in_its_place) taken_ = true;  // the wait ended on a page that is not the agent's
    return;
  }
  taken_ = false;
  page_uri_ = shown_uri_;
  page_finish_pending_ = true;
}

void AgentPageTracker::load_failed(std::string_view failing_uri, bool cancelled) {
  uri_before_change_.reset();
  // The document shown before stays, and its own load was stopped when this one started.
  shown_ = Shown::FINISHED;
  const bool of_the_announced_url =
      announced_load_running_ || same_url_as_serialised(failing_uri, href_);
  announced_load_running_ = false;
  // The web view reports a load that a navigation replaces as failed before it lets that navigation
  // through: the wait goes on until the next start shows which it was.
  if (load_ != Load::STARTED) return;
  load_ = Load::STOPPED;
  // The agent's server failing to serve its own URL is the agent's failure, and the web view's
  // error page shows it. Anything else took the load away from the agent.
  taken_ = cancelled || !of_the_announced_url;
}

bool AgentPageTracker::load_finished() {
  uri_before_change_.reset();
  shown_ = Shown::FINISHED;
  const bool was_the_agents = page_finish_pending_;
  page_finish_pending_ = false;
  return was_the_agents;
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
