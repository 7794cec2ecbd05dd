#pragma once
// The navigation filter of window "main": every navigation goes ahead, whatever its scheme, host
// or path, except one to the scheme "orvane-update", which is the page's request for an update
// install and never loads. Such a request counts only when it comes from the agent's page, the
// page that "main"'s load of the agent's announced URL ended on.

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace orvane_desktop {

inline constexpr std::string_view kUpdateScheme = "orvane-update";

enum class NavigationVerdict {
  Allow,
  RefuseAndInstall,  // refused, and an update install is requested
};

NavigationVerdict filter_navigation_uri(std::string_view uri);

// Follows window "main"'s load of the URL that the agent announced to the document it commits,
// after that load's own redirects: that document is the agent's page. Fed by the window's
// navigation decisions and its top frame's load events, on the event-loop thread. The web view
// names no URL when a load starts, so the agent's load is known as the first load to start after
// the navigation to the announced URL was let through, before any later navigation was. The web
// view may also take a navigation into a load already under way, starting none of its own. So a
// load of the announced URL that runs when the same URL is announced again stays the agent's.
// One rule holds for whatever takes the place of the announced URL's load before it commits (a
// navigation let through, a second start, its failure followed by a navigation): the wait for the
// agent's page goes on until a load started in its place commits, and while it lasts a document
// committed at the announced URL is the agent's page, whichever load brought it, and one elsewhere
// is not. A load that starts after a failure with no navigation let through is the web view's error
// page: the wait ends there.
// The announced URL is loaded again when the wait ends, or stalls, without the agent's page, unless
// the agent itself failed: see take_reload.
class AgentPageTracker {
 public:
  // How many times one announcement's URL is loaded again, at most.
  static constexpr int kMaxReloads = 5;

  // "main" is sent to the announced URL (its serialisation). Until that load commits, no page is
  // the agent's. An announced URL with a fragment that differs from the shown document's current
  // URL (after its own moves within itself) in the fragment alone moves within that document,
  // where no load starts: that page is kept as the agent's, and the document's URL becomes the
  // announced one. Returns true when the agent's page has thereby loaded at once.
  bool load_requested(std::string href);
  // The web view's URI became `uri` outside a load of its own: the shown document moved within
  // itself (a fragment, history.pushState or replaceState), where no load starts. The web view
  // reports a load's URI as well, just before that load starts: a load_started that follows at
  // once undoes the change, and the document shown before keeps its URL until the load commits.
  void uri_changed(std::string_view uri);
  // A navigation to `uri` (not a redirect) was let through. One after the agent's, before the
  // agent's load started, or after that load failed, takes its place. One while the agent's load
  // runs may replace that load without a start of its own.
  void navigation_allowed(std::string_view uri);
  // A navigation to `uri` was refused. When it is the announced URL itself, that URL never loads:
  // the wait ends, and, the agent being the one that failed, the URL is not loaded again.
  void navigation_refused(std::string_view uri);
  // A load of the top frame started. One that starts after the agent's, before it committed,
  // replaced it.
  void load_started();
  // A load of the top frame committed its document; `uri` is where it ended, after redirects.
  void load_committed(std::string_view uri);
  // A load of the top frame failed before committing, at `failing_uri`. `cancelled`: it was cut
  // short in the web view (a stop, a navigation that began, refused or not), rather than failing
  // on the side of the server it was loaded from.
  void load_failed(std::string_view failing_uri, bool cancelled);
  // A load of the top frame finished. Returns true when it was the agent's page's load.
  bool load_finished();
  // The shell sends "main" to a page of its own: no page of the agent's is awaited any more.
  void other_page_requested();
  // To be called once the web view has stopped loading. When the wait for the agent's page is on
  // and nothing in the view leads to that page any more, returns the announced URL for the shell
  // to load again, and counts that load: at most kMaxReloads times per announcement. So it does
  // when the load of the announced URL, or the one that took its place, was cancelled or stopped,
  // was let through and never started, or vanished (its web process ended), and when a load that
  // took its place ended on a page that is not the agent's (elsewhere, or the error page of a
  // load of elsewhere). Not after the agent's own failure: a load of the announced URL that failed
  // on its server's side (the web view's error page says why) or that was refused.
  std::optional<std::string> take_reload();
  // The URL of the agent's page, or nullopt while none has committed (or been kept).
  const std::optional<std::string>& page_uri() const { return page_uri_; }
  // The current URL of the document committed last in the top frame ("" before any): where its
  // load ended, or where it moved within itself since.
  const std::string& shown_uri() const { return shown_uri_; }

 private:
  // How far the navigation to the announced URL, or the one that took its place, has come: its
  // navigation let through (ALLOWED), replaced by a later one before a load started (REPLACED), its
  // load started (STARTED), that load failed (STOPPED). NONE: no wait for the agent's page.
  enum class Load { NONE, REQUESTED, ALLOWED, REPLACED, STARTED, STOPPED };
  // How far the top frame's latest load has come.
  enum class Shown { LOADING, COMMITTED, FINISHED };
  Load load_ = Load::NONE;
  // The top frame's load under way is one of the announced URL, and no other navigation was let
  // through since it started (which may have replaced it without a start of its own): its commit
  // is the agent's page, even if the same URL was announced again meanwhile.
  bool announced_load_running_ = false;
  Shown shown_ = Shown::FINISHED;
  // The wait for the agent's page ended, or stopped, with no page of the agent's, and not by the
  // agent's own failure: the announced URL is due to be loaded again.
  bool taken_ = false;
  int reloads_ = 0;  // of the latest announcement
  std::string href_;
  std::optional<std::string> page_uri_;
  std::string shown_uri_;
  bool page_finish_pending_ = false;  // the agent's page has committed, its load not finished
  // The shown document's URL before the last event, when that event was a URI change: a load
  // that starts right after it restores this.
  std::optional<std::string> uri_before_change_;
};

// Whether an update request counts: only while the document committed in window "main"'s top
// frame is of the agent's page's origin, or, when that origin is opaque, is the agent's page
// itself (the same URL, fragment aside). A page of elsewhere that "main" was led to must not start
// an install. The error says why, in words for the page that asked; it names that page's own
// origin, never the agent's page.
Status check_update_request(std::string_view shown_page_uri,
                            const std::optional<std::string>& agent_page_uri);

}  // namespace orvane_desktop
