#pragma once
// The application handle: the GTK application, the application context, the managed states and
// the label → window lookup. One instance lives for the whole process and is never destroyed,
// so detached threads (agent reader, updater) may keep a reference to it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/absolute_url.h"
#include "shell/core/app_context.h"
#include "shell/core/managed_state.h"
#include "shell/core/navigation_filter.h"

namespace orvane_desktop {

struct TrayParts;

class ShellApp {
 public:
  explicit ShellApp(AppContext context);
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  const AppContext& context() const { return context_; }
  Agent& agent() { return agent_; }
  Pending& pending() { return pending_; }
  GtkApplication* gtk_app() const { return gtk_app_; }

  // Folder of the running program; agents and other shipped files are looked up there.
  const std::string& resource_dir() const { return resource_dir_; }
  void set_resource_dir(std::string dir) { resource_dir_ = std::move(dir); }

  // --- event-loop thread only
  void register_main_window(GtkWindow* window, WebKitWebView* view);
  GtkWindow* main_window() const { return main_window_; }  // null once closed
  WebKitWebView* main_view() const { return main_view_; }
  // The URL of the agent's page: where "main"'s load of the agent's announced URL ended, after
  // that load's redirects. nullopt until it has committed.
  const std::optional<std::string>& agent_page_uri() const { return agent_page_.page_uri(); }
  // Runs the script in the splash page: at once while "main" shows it, or once it has loaded.
  // When "main" has gone on to another page (the agent's), the splash page is loaded again, so
  // that a status written into it is seen.
  void eval_in_splash_page(std::string script);
  void set_splash_url(std::string url) { splash_url_ = std::move(url); }
  // Sends "main" to the URL.
  void load_in_main(const std::string& url);
  void note_navigation_allowed(const std::string& uri);
  void note_navigation_refused(const std::string& uri);
  // The view's URI changed. While load_in_main runs, the change names the load just asked for,
  // and is not noted.
  void note_uri_changed(const std::string& uri);
  void note_load_started();
  void note_load_failed(const std::string& failing_uri, bool cancelled);
  // The view stopped loading. When it stays so for a moment while the agent's page is awaited and
  // nothing leads to it any more, the agent's announced URL is loaded again
  // (AgentPageTracker::take_reload).
  void note_view_idle();
  void note_load_finished(const std::string& uri);
  // The URL of the document that "main"'s top frame shows now. The view's own URI already names
  // a load that has only started, while the page before it still runs.
  void note_load_committed(const std::string& uri);
  const std::string& shown_page_uri() const { return agent_page_.shown_uri(); }
  // Runs the script in the agent's page of the agent's next ready line, once that page has
  // loaded: after the agent is started again, its new page is the one the user sees.
  void eval_in_next_agent_page(std::string script);
  // The agent did not start: no page of it will come, and those scripts are dropped.
  void drop_next_agent_page_scripts();
  void set_main_keep_above(bool on);
  bool main_keep_above_requested() const { return keep_above_; }
  void present_main();
  TrayParts* tray() const { return tray_; }
  void set_tray(TrayParts* tray) { tray_ = tray; }

  // --- any thread
  // Evaluates the script in window "main" later, on the event loop; dropped when there is no
  // such window. Never waits and never reports.
  void eval_in_main(std::string script);
  // Sends "main" to the URL; the page that load ends on is the agent's page, which alone may ask
  // for update installs.
  void navigate_main_to_agent(AbsoluteUrl url);
  // Runs f on the event-loop thread (directly when called there).
  void run_on_main(std::function<void()> f);
  // The updater's handler for "orvane-update" navigations; called on the event-loop thread.
  void set_update_install_handler(std::function<void()> handler);
  void request_update_install();

 private:
  // Runs the scripts for the agent's next page, once a ready line came after them.
  void run_after_agent_page_scripts();
  // Looks again after kReloadPauseMs whether the announced URL is to be loaded again. The pause
  // lets a navigation that takes the place of a cancelled load show itself first (the view
  // reports the cancellation before it lets that navigation through), and spaces the loads.
  void check_agent_page_later();
  void check_agent_page();
  static constexpr guint kReloadPauseMs = 250;

  AppContext context_;
  Agent agent_;
  Pending pending_;
  GtkApplication* gtk_app_ = nullptr;
  std::string resource_dir_;

  GtkWindow* main_window_ = nullptr;
  WebKitWebView* main_view_ = nullptr;
  AgentPageTracker agent_page_;
  std::string splash_url_;
  bool loading_in_main_ = false;  // inside load_in_main
  guint agent_page_check_ = 0;    // the pending check_agent_page, or 0
  bool splash_shown_ = false;     // the splash page has loaded and no other page has come since
  std::vector<std::string> after_splash_;
  // Scripts for the agent's next page; they wait for a ready line that comes after them.
  std::vector<std::string> after_agent_page_;
  bool after_agent_page_announced_ = false;
  bool keep_above_ = false;
  TrayParts* tray_ = nullptr;

  std::mutex handler_mutex_;
  std::function<void()> update_install_handler_;
};

}  // namespace orvane_desktop
