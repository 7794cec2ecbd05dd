#include <gtest/gtest.h>

#include <vector>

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
  struct Case {
    const char* shown;
    std::optional<std::string> agent_page;
    const char* refusal;  // the text told to the page, or nullptr when the request counts
  };
  const std::optional<std::string> local = "http://localhost:8765/home";
  const std::optional<std::string> opaque = "data:text/html,agent";
  const char* kRefused = "Update not installed: only the page of the local agent may ask for it, ";
  const Case cases[] = {
      // A tuple origin: every page of that origin counts, whatever its path.
      {"http://localhost:8765/home", local, nullptr},
      {"http://localhost:8765/deep/page?q=1#f", local, nullptr},
      {"http://LOCALHOST:8765/", local, nullptr},
      {"http://127.0.0.1:8765/", local, "not this page (http://127.0.0.1:8765)."},
      {"http://localhost:8766/", local, "not this page (http://localhost:8766)."},
      {"https://localhost:8765/", local, "not this page (https://localhost:8765)."},
      {"orvane://localhost/index.html", local, "not this page (orvane: URL)."},
      {"data:text/html,agent", local, "not this page (data: URL)."},
      {"", local, "not this page (no URL)."},
      // An opaque origin: only the agent's page itself counts, fragment aside.
      {"data:text/html,agent", opaque, nullptr},
      {"data:text/html,agent#x", opaque, nullptr},
      {"data:text/html,other", opaque, "not this page (data: URL)."},
      {"http://localhost:8765/", opaque, "not this page (http://localhost:8765)."},
      // No agent's page has loaded yet.
      {"http://localhost:8765/home", std::nullopt, "and that page has not loaded yet."},
  };
  for (const auto& c : cases) {
    const Status verdict = check_update_request(c.shown, c.agent_page);
    if (!c.refusal) {
      EXPECT_TRUE(verdict.ok()) << c.shown << ": " << verdict.error();
      continue;
    }
    ASSERT_FALSE(verdict.ok()) << c.shown;
    EXPECT_EQ(verdict.error(), std::string(kRefused) + c.refusal) << c.shown;
  }
}

const std::string announced = "http://127.0.0.1:8765/";

// FAIL: a load failed on its server's side, at `uri`; CANCEL: one was cut short in the view.
// IDLE: the view has stopped loading for a while, and the shell loads what take_reload returns.
// OWN: the shell sends "main" to a page of its own.
struct Step {
  enum { REQUEST, ALLOW, REFUSE, URI, START, COMMIT, FAIL, CANCEL, FINISH, IDLE, OWN } kind;
  std::string uri;
};

// Feeds the steps to a tracker; `loaded` receives the index of each step after which the tracker
// reported that the agent's page had loaded, and `reloads` that of each IDLE step after which the
// announced URL was to be loaded again.
void replay(AgentPageTracker& tracker, const std::vector<Step>& steps,
            std::vector<size_t>* loaded = nullptr, std::vector<size_t>* reloads = nullptr) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    bool page_loaded = false;
    switch (s.kind) {
      case Step::REQUEST:
        page_loaded = tracker.load_requested(s.uri);
        break;
      case Step::ALLOW:
        tracker.navigation_allowed(s.uri);
        break;
      case Step::REFUSE:
        tracker.navigation_refused(s.uri);
        break;
      case Step::URI:
        tracker.uri_changed(s.uri);
        break;
      case Step::START:
        tracker.load_started();
        break;
      case Step::COMMIT:
        tracker.load_committed(s.uri);
        break;
      case Step::FAIL:
        tracker.load_failed(s.uri, false);
        break;
      case Step::CANCEL:
        tracker.load_failed(s.uri, true);
        break;
      case Step::FINISH:
        page_loaded = tracker.load_finished();
        break;
      case Step::IDLE:
        if (auto url = tracker.take_reload()) {
          EXPECT_EQ(*url, announced);
          if (reloads) reloads->push_back(i);
        }
        break;
      case Step::OWN:
        tracker.other_page_requested();
        break;
    }
    if (page_loaded && loaded) loaded->push_back(i);
  }
}

const std::string again = "http://127.0.0.1:8765/#again";
const std::string redirected = "http://localhost:8765/home";
const std::string elsewhere = "http://elsewhere.example/";
// The agent's page moved itself to /sub by script (history.pushState), then the agent announced a
// fragment of that URL.
const std::string pushed = "http://127.0.0.1:8765/sub", pushed_fragment = pushed + "#x";
const Step request{Step::REQUEST, announced}, allow{Step::ALLOW, announced}, start{Step::START, ""},
    fail{Step::FAIL, ""}, finish{Step::FINISH, ""};
const Step request_again{Step::REQUEST, again}, allow_again{Step::ALLOW, again};

// The agent's page is where "main"'s load of the announced URL ended, after its redirects.
TEST(NavigationFilter, TheAgentsPageIsWhereTheLoadOfTheAnnouncedUrlCommitted) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<std::string> page;
  };
  const Case cases[] = {
      {"redirected", {request, allow, start, {Step::COMMIT, redirected}}, redirected},
      // The web view's own writing of the URL is read as the shell reads it.
      {"written otherwise",
       {request, {Step::ALLOW, "HTTP://127.0.0.1:8765"}, start, {Step::COMMIT, announced}},
       announced},
      // A load let through before the agent's, or to elsewhere, commits nothing for it.
      {"earlier load",
       {request, start, {Step::COMMIT, elsewhere}, allow, start, {Step::COMMIT, redirected}},
       redirected},
      {"earlier navigation",
       {request, {Step::ALLOW, elsewhere}, allow, start, {Step::COMMIT, redirected}},
       redirected},
      {"other navigation",
       {request, {Step::ALLOW, elsewhere}, start, {Step::COMMIT, elsewhere}},
       {}},
      // A load that started before the announced URL's navigation was let through, and ended
      // elsewhere, is not the agent's; one that ended at the announced URL itself is its page.
      {"not let through", {request, start, {Step::COMMIT, redirected}}, {}},
      {"not let through, at the announced URL",
       {request, start, {Step::COMMIT, announced}},
       announced},
      // A navigation let through after the agent's, before a load started, means none of the
      // announced URL is coming: the next load is not the agent's.
      {"later navigation",
       {request, allow, {Step::ALLOW, elsewhere}, start, {Step::COMMIT, elsewhere}},
       {}},
      // A load that starts after the agent's and before its commit replaced it.
      {"replaced", {request, allow, start, start, {Step::COMMIT, elsewhere}}, {}},
      {"failed", {request, allow, start, fail, start, {Step::COMMIT, announced}}, {}},
      // Later loads, of the agent's page or not, leave it as it was.
      {"later loads",
       {request,
        allow,
        start,
        {Step::COMMIT, redirected},
        {Step::ALLOW, elsewhere},
        start,
        {Step::COMMIT, elsewhere}},
       redirected},
      // A new announcement drops the page before until its own load commits.
      {"announced again",
       {request, allow, start, {Step::COMMIT, redirected}, {Step::REQUEST, "data:text/html,a"}},
       {}},
      // The same URL again is loaded anew, and its load may end elsewhere this time.
      {"same URL again",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        request,
        allow,
        start,
        {Step::COMMIT, redirected}},
       redirected},
      // An announced URL that differs from the shown page's in the fragment alone moves within
      // that page: no load starts, the page stays the agent's, and a page reached from it later
      // is not.
      {"fragment only",
       {request, allow, start, {Step::COMMIT, announced}, request_again, allow_again},
       announced},
      {"fragment only, then elsewhere",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        finish,
        request_again,
        allow_again,
        {Step::ALLOW, elsewhere},
        start,
        {Step::COMMIT, elsewhere}},
       announced},
      {"fragment only after a redirect",
       {request,
        allow,
        start,
        {Step::COMMIT, redirected},
        {Step::REQUEST, redirected + "#x"},
        {Step::ALLOW, redirected + "#x"},
        start,
        {Step::COMMIT, elsewhere}},
       redirected},
      {"fragment only, opaque",
       {{Step::REQUEST, "data:text/html,a"},
        {Step::ALLOW, "data:text/html,a"},
        start,
        {Step::COMMIT, "data:text/html,a"},
        {Step::REQUEST, "data:text/html,a#b"}},
       "data:text/html,a"},
      // Compared with another page, a fragment changes nothing: "main" loads the URL.
      {"fragment against another page",
       {request,
        allow,
        start,
        {Step::COMMIT, redirected},
        request_again,
        allow_again,
        start,
        {Step::COMMIT, again}},
       again},
      {"fragment against another page, which moves",
       {request,
        allow,
        start,
        {Step::COMMIT, redirected},
        request_again,
        allow_again,
        {Step::ALLOW, elsewhere},
        start,
        {Step::COMMIT, elsewhere}},
       {}},
      // Without a fragment the URL is loaded, even when only the shown page's fragment differs.
      {"fragment dropped",
       {{Step::REQUEST, again},
        {Step::ALLOW, again},
        start,
        {Step::COMMIT, again},
        request,
        allow,
        start,
        {Step::COMMIT, redirected}},
       redirected},
      {"fragment only before anything committed", {request_again, allow_again}, {}},
      // Compared with the document's URL after the page moved itself, not where its load ended.
      {"fragment of a pushed URL",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        finish,
        {Step::URI, pushed},
        {Step::REQUEST, pushed_fragment},
        {Step::ALLOW, pushed_fragment}},
       pushed},
      {"fragment of the URL before a push",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        finish,
        {Step::URI, pushed},
        request_again,
        allow_again,
        start,
        {Step::COMMIT, again}},
       again},
      // After a move to a fragment, the same URL announced again is loaded anew.
      {"same fragment twice",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        finish,
        request_again,
        allow_again,
        request_again,
        allow_again,
        start,
        {Step::COMMIT, redirected}},
       redirected},
      {"opaque",
       {{Step::REQUEST, "data:text/html,a"},
        {Step::ALLOW, "data:text/html,a"},
        start,
        {Step::COMMIT, "data:text/html,a"}},
       "data:text/html,a"},
  };
  for (const auto& c : cases) {
    AgentPageTracker tracker;
    replay(tracker, c.steps);
    EXPECT_EQ(tracker.page_uri(), c.page) << c.name;
  }
}

// The scripts queued for the agent's next page run when the tracker reports that page loaded:
// at the end of the load that committed it, or at once for a shown page kept by a fragment.
TEST(NavigationFilter, TheAgentsPageHasLoadedOnlyAtTheEndOfItsOwnLoad) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<size_t> loaded;  // the steps after which the page had loaded
  };
  const Case cases[] = {
      {"its load", {request, allow, start, {Step::COMMIT, redirected}, finish, finish}, {4}},
      {"another page first",
       {request,
        start,
        {Step::COMMIT, elsewhere},
        finish,
        allow,
        start,
        {Step::COMMIT, announced},
        finish},
       {7}},
      {"replaced after its commit",
       {request, allow, start, {Step::COMMIT, announced}, start, {Step::COMMIT, elsewhere}, finish},
       {}},
      {"never let through", {request, start, {Step::COMMIT, elsewhere}, finish}, {}},
      {"failed", {request, allow, start, fail, finish}, {}},
      {"the page sent to its URL while it loaded",
       {request, allow, start, fail, finish, allow, start, {Step::COMMIT, announced}, finish},
       {8}},
      {"kept by a fragment, loaded",
       {request, allow, start, {Step::COMMIT, announced}, finish, request_again, allow_again},
       {4, 5}},
      {"kept by a fragment while loading",
       {request, allow, start, {Step::COMMIT, announced}, request_again, allow_again, finish},
       {6}},
      {"kept by a fragment of a pushed URL",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        finish,
        {Step::URI, pushed},
        {Step::REQUEST, pushed_fragment},
        {Step::ALLOW, pushed_fragment}},
       {4, 6}},
      {"the same fragment twice loads anew",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        finish,
        request_again,
        allow_again,
        request_again,
        allow_again,
        start,
        {Step::COMMIT, again},
        finish},
       {4, 5, 11}},
      {"announced again, taken into its running load",
       {request, allow, start, request, allow, {Step::COMMIT, announced}, finish},
       {6}},
      {"a fragment while another load runs",
       {request,
        allow,
        start,
        {Step::COMMIT, announced},
        finish,
        start,
        request_again,
        fail,
        finish},
       {4}},
  };
  for (const auto& c : cases) {
    AgentPageTracker tracker;
    std::vector<size_t> loaded;
    replay(tracker, c.steps, &loaded);
    EXPECT_EQ(loaded, c.loaded) << c.name;
  }
}

// What the agent's page is after the steps, and what an update request from the page shown is told.
struct PageCase {
  const char* name;
  std::vector<Step> steps;
  std::optional<std::string> page;
  const char* refusal;  // told to the page shown, or nullptr when its request counts
};

void expect_pages(const std::vector<PageCase>& cases) {
  const std::string kRefused =
      "Update not installed: only the page of the local agent may ask for it, ";
  for (const auto& c : cases) {
    AgentPageTracker tracker;
    replay(tracker, c.steps);
    EXPECT_EQ(tracker.page_uri(), c.page) << c.name;
    const Status verdict = check_update_request(tracker.shown_uri(), tracker.page_uri());
    if (c.refusal)
      EXPECT_EQ(verdict.ok() ? "" : verdict.error(), kRefused + c.refusal) << c.name;
    else
      EXPECT_TRUE(verdict.ok()) << c.name << ": " << verdict.error();
  }
}

const Step away{Step::ALLOW, elsewhere}, at_announced{Step::COMMIT, announced},
    at_redirected{Step::COMMIT, redirected}, at_elsewhere{Step::COMMIT, elsewhere};
const char* kNotLoaded = "and that page has not loaded yet.";

// The agent prints its ready line twice, the second time while "main" loads its URL. The web view
// may take the second navigation into the running load, starting none of its own; a navigation
// elsewhere let through meanwhile may as well.
TEST(NavigationFilter, AnAnnouncementRepeatedWhileItsUrlLoads) {
  const std::string second = "http://127.0.0.1:8765/second";
  expect_pages({
      {"taken into the running load",
       {request, allow, start, request, allow, at_announced},
       announced,
       nullptr},
      {"taken into the running load, redirected",
       {request, allow, start, request, allow, at_redirected},
       redirected,
       nullptr},
      {"taken in, then a page elsewhere",
       {request, allow, start, request, allow, at_announced, finish, away, start, at_elsewhere},
       announced,
       "not this page (http://elsewhere.example)."},
      {"committed before the second is let through",
       {request, allow, start, request, at_redirected, allow},
       redirected,
       nullptr},
      {"a load of its own",
       {request, allow, start, request, allow, start, at_redirected},
       redirected,
       nullptr},
      {"the first load stopped",
       {request, allow, start, request, fail, allow, start, at_announced},
       announced,
       nullptr},
      // A navigation elsewhere let through while the agent's load runs may have replaced it:
      // only a document at the announced URL itself is the agent's page then.
      {"elsewhere during its load", {request, allow, start, away, at_elsewhere}, {}, kNotLoaded},
      {"elsewhere during its load, then at the announced URL",
       {request, allow, start, away, at_announced},
       announced,
       nullptr},
      {"elsewhere between the two",
       {request, allow, start, away, request, allow, at_elsewhere},
       {},
       kNotLoaded},
      {"elsewhere between the two, redirected",
       {request, allow, start, away, request, allow, at_redirected},
       {},
       kNotLoaded},
      {"elsewhere between the two, at the announced URL",
       {request, allow, start, away, request, allow, at_announced},
       announced,
       nullptr},
      {"elsewhere between the two, then the announced URL's own load",
       {request, allow, start, away, request, allow, at_elsewhere, finish, start, at_redirected},
       redirected,
       nullptr},
      {"elsewhere after the second",
       {request, allow, start, request, allow, away, at_elsewhere},
       {},
       kNotLoaded},
      // Another URL announced while the first loads: the first's page is no longer the agent's.
      {"another URL",
       {request, allow, start, {Step::REQUEST, second}, {Step::ALLOW, second}, at_announced},
       {},
       kNotLoaded},
  });
}

// While "main"'s load of the announced URL is awaited (its server has not answered yet), the page
// shown is sent on: to the announced URL itself, or to a page elsewhere that redirects there, or
// that does not. The web view reports the agent's load as failed ("cancelled") before it lets the
// new navigation through, or shows only a second start; after a real failure it loads its error
// page at the failed URL with no navigation. A document committed at the announced URL before
// anything else commits is the agent's page; one elsewhere is not, nor is the error page.
TEST(NavigationFilter, APageReachedWhileTheAgentsLoadIsAwaited) {
  const Step to_announced = allow, to_elsewhere = away;
  expect_pages({
      // Sent on after the agent's load was reported stopped.
      {"to the announced URL",
       {request, allow, start, fail, finish, to_announced, start, at_announced, finish},
       announced,
       nullptr},
      {"elsewhere, redirected to the announced URL",
       {request, allow, start, fail, finish, to_elsewhere, start, at_announced, finish},
       announced,
       nullptr},
      {"elsewhere",
       {request, allow, start, fail, finish, to_elsewhere, start, at_elsewhere},
       {},
       kNotLoaded},
      // The announced URL itself, by the page's own navigation: where that load's redirects end
      // is not the agent's page.
      {"to the announced URL, redirected",
       {request, allow, start, fail, finish, to_announced, start, at_redirected},
       {},
       kNotLoaded},
      // Sent on, seen as a second start only.
      {"to the announced URL, a second start",
       {request, allow, start, to_announced, start, at_announced},
       announced,
       nullptr},
      {"elsewhere, a second start, redirected to the announced URL",
       {request, allow, start, to_elsewhere, start, at_announced},
       announced,
       nullptr},
      {"elsewhere, a second start",
       {request, allow, start, to_elsewhere, start, at_elsewhere},
       {},
       kNotLoaded},
      // Sent on after the agent's navigation was let through, before its load started.
      {"elsewhere before its start, redirected to the announced URL",
       {request, allow, to_elsewhere, start, at_announced},
       announced,
       nullptr},
      // A real failure: the error page at the failed URL is no page of the agent's, whether the
      // agent's load failed or the page's own load of the announced URL did.
      {"the error page of the agent's load",
       {request, allow, start, fail, finish, start, at_announced, finish},
       {},
       kNotLoaded},
      {"the error page of the page's own load",
       {request, allow, start, fail, finish, to_announced, start, fail, finish, start,
        at_announced},
       {},
       kNotLoaded},
      // Once a document has committed, the wait is over: a later page at the announced URL is not
      // the agent's.
      {"elsewhere, then the announced URL",
       {request, allow, start, fail, finish, to_elsewhere, start, at_elsewhere, finish,
        to_announced, start, at_announced},
       {},
       kNotLoaded},
  });
}

// Each way in which the load of the announced URL, or one that took its place, can end without the
// agent's page, and whether the shell then loads the announced URL again (once the view has
// stopped loading: IDLE). It does at most kMaxReloads times per announcement, and never after the
// agent's own failure, which the web view's error page shows.
TEST(NavigationFilter, TheAnnouncedUrlIsLoadedAgainWhenItsLoadEndsWithoutTheAgentsPage) {
  const Step cancel{Step::CANCEL, announced}, idle{Step::IDLE, ""};
  const Step refused{Step::REFUSE, "orvane-update:install"};
  const std::string splash = "orvane://localhost/index.html";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<size_t> reloads;  // the IDLE steps after which the URL was loaded again
    std::optional<std::string> page;
  };
  // Cut short once more than it may be loaded again: each IDLE but the last loads it.
  std::vector<Step> bounded = {request};
  std::vector<size_t> bounded_reloads;
  for (int i = 0; i <= AgentPageTracker::kMaxReloads; ++i) {
    bounded.insert(bounded.end(), {allow, start, cancel, idle});
    if (i < AgentPageTracker::kMaxReloads) bounded_reloads.push_back(bounded.size() - 1);
  }
  std::vector<Step> announced_anew = bounded;
  announced_anew.insert(announced_anew.end(), {request, allow, start, cancel, idle});
  std::vector<size_t> announced_anew_reloads = bounded_reloads;
  announced_anew_reloads.push_back(announced_anew.size() - 1);
  const Case cases[] = {
      // Cut short in the view, by the page shown: the shell's load follows, and its page, after
      // that load's own redirects, is the agent's.
      {"cancelled by a refused navigation",
       {request, allow, start, cancel, finish, refused, idle, allow, start, at_announced, finish},
       {6},
       announced},
      {"stopped",
       {request, allow, start, cancel, finish, idle, allow, start, at_redirected},
       {5},
       redirected},
      {"cancelled again after its reload",
       {request, allow, start, cancel, idle, allow, start, cancel, idle, allow, start,
        at_announced},
       {4, 8},
       announced},
      // A navigation took its place, and its load ended elsewhere: on a page, on the error page of
      // that page's failure, or cut short in turn.
      {"replaced by a page elsewhere",
       {request, allow, start, cancel, finish, away, start, at_elsewhere, finish, idle, allow,
        start, at_announced},
       {9},
       announced},
      {"replaced by a page elsewhere, seen as a second start only",
       {request, allow, start, away, start, at_elsewhere, finish, idle, allow, start, at_announced},
       {7},
       announced},
      {"replaced by the page's own load of it, redirected",
       {request, allow, start, cancel, finish, allow, start, at_redirected, finish, idle, allow,
        start, at_redirected},
       {9},
       redirected},
      {"replaced by a page elsewhere that failed",
       {request,
        allow,
        start,
        cancel,
        finish,
        away,
        start,
        {Step::FAIL, elsewhere},
        finish,
        start,
        at_elsewhere,
        finish,
        idle,
        allow,
        start,
        at_announced},
       {12},
       announced},
      {"replaced by a load cancelled in turn",
       {request,
        allow,
        start,
        cancel,
        away,
        start,
        {Step::CANCEL, elsewhere},
        finish,
        idle,
        allow,
        start,
        at_announced},
       {8},
       announced},
      // Nothing under way in the view any more, though no load ended: the navigation was dropped,
      // let through or not, or the load vanished with the view's web process.
      {"never let through", {request, idle, allow, start, at_announced}, {1}, announced},
      {"let through, never started",
       {request, allow, idle, allow, start, at_announced},
       {2},
       announced},
      {"replaced before it started, by one never started",
       {request, allow, away, idle, allow, start, at_announced},
       {3},
       announced},
      {"vanished", {request, allow, start, idle, allow, start, at_announced}, {3}, announced},
      // Bounded per announcement; a new announcement loads anew and has reloads of its own.
      {"bounded", bounded, bounded_reloads, {}},
      {"announced anew", announced_anew, announced_anew_reloads, {}},
      // No reload: the agent's page is there, or the agent's server failed its own URL (the
      // error page, or an answer the view does not show: a download, a refused redirect), or the
      // agent announced a URL that is refused, or the shell showed a page of its own.
      {"committed", {request, allow, start, at_redirected, finish, idle}, {}, redirected},
      {"committed before its navigation was let through",
       {request, start, at_announced, idle},
       {},
       announced},
      {"kept by a fragment",
       {request, allow, start, at_announced, finish, request_again, allow_again, idle},
       {},
       announced},
      {"a page elsewhere after the agent's",
       {request, allow, start, at_announced, finish, away, start, at_elsewhere, finish, idle},
       {},
       announced},
      {"its server failed",
       {request, allow, start, {Step::FAIL, announced}, finish, start, at_announced, finish, idle},
       {},
       {}},
      {"its server failed after a redirect",
       {request,
        allow,
        start,
        {Step::FAIL, redirected},
        finish,
        start,
        at_redirected,
        finish,
        idle},
       {},
       {}},
      {"its server's answer not shown",
       {request, allow, start, {Step::FAIL, "orvane-update:x"}, finish, idle},
       {},
       {}},
      {"the page's own load of it failed on its server",
       {request,
        allow,
        start,
        cancel,
        finish,
        allow,
        start,
        {Step::FAIL, announced},
        finish,
        start,
        at_announced,
        finish,
        idle},
       {},
       {}},
      {"a refused URL announced",
       {{Step::REQUEST, "orvane-update:x"}, {Step::REFUSE, "orvane-update:x"}, idle},
       {},
       {}},
      {"the shell's own page",
       {request,
        allow,
        start,
        cancel,
        finish,
        {Step::OWN, ""},
        {Step::ALLOW, splash},
        start,
        {Step::COMMIT, splash},
        finish,
        idle},
       {},
       {}},
      {"nothing announced", {idle}, {}, {}},
  };
  for (const auto& c : cases) {
    AgentPageTracker tracker;
    std::vector<size_t> reloads;
    replay(tracker, c.steps, nullptr, &reloads);
    EXPECT_EQ(reloads, c.reloads) << c.name;
    EXPECT_EQ(tracker.page_uri(), c.page) << c.name;
  }
}

// What the shown document's URL is: where its load ended, then where it moved itself. The web view
// names a load's URI too, just before that load starts, while the document before it stays.
TEST(NavigationFilter, TheShownUrlFollowsTheDocumentsOwnMoves) {
  const std::vector<Step> loaded = {request, allow, start, {Step::COMMIT, announced}, finish};
  const auto then = [&](std::vector<Step> more) {
    std::vector<Step> steps = loaded;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string shown;
  };
  const Case cases[] = {
      {"pushed", then({{Step::URI, pushed}}), pushed},
      {"pushed twice", then({{Step::URI, pushed}, {Step::URI, pushed_fragment}}), pushed_fragment},
      {"pushed while its load finishes",
       {request, allow, start, {Step::COMMIT, announced}, {Step::URI, pushed}, finish},
       pushed},
      {"a load's own URI", then({{Step::ALLOW, elsewhere}, {Step::URI, elsewhere}, start, fail}),
       announced},
      {"a redirect", then({{Step::ALLOW, elsewhere}, start, {Step::URI, redirected}, fail}),
       announced},
      {"pushed, then a load that fails",
       then({{Step::URI, pushed}, {Step::ALLOW, elsewhere}, {Step::URI, elsewhere}, start, fail}),
       pushed},
      {"moved to an announced fragment", then({request_again, allow_again}), again},
  };
  for (const auto& c : cases) {
    AgentPageTracker tracker;
    replay(tracker, c.steps);
    EXPECT_EQ(tracker.shown_uri(), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace orvane_desktop
