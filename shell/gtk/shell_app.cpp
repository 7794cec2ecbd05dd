/*
 * Keeps window "main" in step with the agent and runs scripts in the right page. The web view's
 * signal handlers report each load here, and the reports go on to the AgentPageTracker, which
 * tells when the agent's page has loaded and when its URL must be loaded again. Two script queues
 * wait on those reports, one for the splash page and one for the agent's next page. The page state
 * has no lock and belongs to the event-loop thread, so other threads reach it through run_on_main;
 * the update handler has its own mutex.
 */
#include "shell/gtk/shell_app.h"

#include "shell/core/app_context.h"
#include "shell/gtk/test_probe.h"

namespace orvane_desktop {

ShellApp::ShellApp(AppContext context) : context_(std::move(context)) {
  // Unique per user: a second start finds this one on the session bus and hands over.
  gtk_app_ = gtk_application_new(context_.config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
}

void ShellApp::register_main_window(GtkWindow* window, WebKitWebView* view) {
  main_window_ = window;
  main_view_ = view;
  // The other methods test these pointers before they use them, so calls that arrive after the
  // window has closed do nothing.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<ShellApp*>(self);
                     app->main_window_ = nullptr;
                     app->main_view_ = nullptr;
                     if (app->agent_page_check_) g_source_remove(app->agent_page_check_);
                     app->agent_page_check_ = 0;
                   }),
                   this);
}

void ShellApp::eval_in_splash_page(std::string script) {
  if (!main_view_) return;
  if (splash_shown_) {
    webkit_web_view_evaluate_javascript(main_view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
    return;
  }
  // Kept until note_load_finished sees one of the program's own pages.
  after_splash_.push_back(std::move(script));
  // Before anything has been shown, the splash page's first load is still under way.
  if (!shown_page_uri().empty() && !is_app_page_url(shown_page_uri()) && !splash_url_.empty()) {
    ORVANE_PROBE(probe_emit({{"event", "splash-reloaded"}}));
    agent_page_.other_page_requested();  // the status is what is to be seen now
    load_in_main(splash_url_);
  }
}

void ShellApp::eval_in_next_agent_page(std::string script) {
  after_agent_page_.push_back(std::move(script));
  after_agent_page_announced_ = false;  // a page the agent announced before does not count
}

void ShellApp::drop_next_agent_page_scripts() {
  after_agent_page_.clear();
  after_agent_page_announced_ = false;
}

// A script queued by eval_in_next_agent_page clears the flag, the next navigate_main_to_agent sets
// it, and only then does a finished load run the queue and empty it.
void ShellApp::run_after_agent_page_scripts() {
  if (!after_agent_page_announced_ || !main_view_) return;
  for (const std::string& s : after_agent_page_)
    webkit_web_view_evaluate_javascript(main_view_, s.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  drop_next_agent_page_scripts();
}

void ShellApp::load_in_main(const std::string& url) {
  if (!main_view_) return;
  // The view reports its new URI from inside the load call, so a plain flag around that call is
  // enough for note_uri_changed to skip it.
  loading_in_main_ = true;
  webkit_web_view_load_uri(main_view_, url.c_str());
  loading_in_main_ = false;
}

void ShellApp::note_uri_changed(const std::string& uri) {
  if (loading_in_main_) return;
  ORVANE_PROBE(probe_emit({{"event", "uri-changed"}, {"uri", uri}}));
  agent_page_.uri_changed(uri);
}

void ShellApp::note_navigation_allowed(const std::string& uri) {
  agent_page_.navigation_allowed(uri);
}

void ShellApp::note_navigation_refused(const std::string& uri) {
  agent_page_.navigation_refused(uri);
}

void ShellApp::note_load_started() {
  agent_page_.load_started();
}

void ShellApp::note_load_failed(const std::string& failing_uri, bool cancelled) {
  agent_page_.load_failed(failing_uri, cancelled);
}

void ShellApp::note_view_idle() {
  check_agent_page_later();
}

void ShellApp::check_agent_page_later() {
  if (!main_view_) return;
  // Counted from the latest time the view stopped loading.
  if (agent_page_check_) g_source_remove(agent_page_check_);
  agent_page_check_ = g_timeout_add(
      kReloadPauseMs,
      +[](gpointer self) -> gboolean {
        auto* app = static_cast<ShellApp*>(self);
        // Cleared before the check, because check_agent_page may arm a new timer and store its id
        // here; clearing it afterwards would lose that id.
        app->agent_page_check_ = 0;
        app->check_agent_page();
        return G_SOURCE_REMOVE;
      },
      this);
}

void ShellApp::check_agent_page() {
  // A load that began during the pause makes this check pointless; when it ends, note_view_idle
  // starts a new pause.
  if (!main_view_ || webkit_web_view_is_loading(main_view_)) return;
  const std::optional<std::string> url = agent_page_.take_reload();
  if (!url) return;
  ORVANE_PROBE(probe_emit({{"event", "agent-page-reloaded"}, {"uri", *url}}));
  load_in_main(*url);
  check_agent_page_later();  // in case this load, too, never gets under way
}

void ShellApp::note_load_committed(const std::string& uri) {
  agent_page_.load_committed(uri);
  // Leaving the splash page counts from the commit, but arriving there counts only from the
  // finished load, when scripts can find its elements.
  if (!is_app_page_url(uri)) splash_shown_ = false;
}

void ShellApp::note_load_finished(const std::string& uri) {
  ORVANE_PROBE(probe_emit({{"event", "load-finished"}, {"uri", uri}}));
  if (agent_page_.load_finished()) run_after_agent_page_scripts();
  if (!is_app_page_url(uri)) return;
  splash_shown_ = true;
  // The flag is set first so that each script runs at once instead of being queued again, and the
  // queue is moved out because eval_in_splash_page may append to it.
  std::vector<std::string> scripts = std::move(after_splash_);
  after_splash_.clear();
  for (std::string& s : scripts) eval_in_splash_page(std::move(s));
}

void ShellApp::set_main_keep_above(bool on) {
  keep_above_ = on;
  if (main_window_) gtk_window_set_keep_above(main_window_, on);
}

void ShellApp::present_main() {
  if (!main_window_) return;
  gtk_widget_show(GTK_WIDGET(main_window_));
  gtk_window_present(main_window_);
  ORVANE_PROBE(probe_emit({{"event", "presented"}}));
}

void ShellApp::run_on_main(std::function<void()> f) {
  // The job lives on the heap until the destroy callback deletes it, after it has run.
  auto* job = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void ShellApp::eval_in_main(std::string script) {
  run_on_main([this, script = std::move(script)] {
    // Tested inside the job, since the window may close between the request and its turn on the
    // event loop.
    if (!main_view_) return;
    webkit_web_view_evaluate_javascript(main_view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

void ShellApp::navigate_main_to_agent(AbsoluteUrl url) {
  run_on_main([this, url = std::move(url)] {
    if (!main_view_) return;
    // Must come before the call below, which runs nothing while the flag is false.
    if (!after_agent_page_.empty()) after_agent_page_announced_ = true;
    // A page kept as the agent's that has loaded already gets the scripts before "main" moves
    // within it.
    if (agent_page_.load_requested(url.href)) run_after_agent_page_scripts();
    load_in_main(url.href);
    check_agent_page_later();  // in case this load never gets under way
  });
}

void ShellApp::set_update_install_handler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handler_mutex_);
  update_install_handler_ = std::move(handler);
}

void ShellApp::request_update_install() {
  std::function<void()> handler;
  {
    // The handler is copied under the lock and called without it, so it may itself set a new
    // handler without deadlock. Until one is set, a request does nothing.
    std::lock_guard<std::mutex> lock(handler_mutex_);
    handler = update_install_handler_;
  }
  if (handler) handler();
}

}  // namespace orvane_desktop
