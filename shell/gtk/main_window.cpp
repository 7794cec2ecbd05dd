#include "shell/gtk/main_window.h"

#include <cmath>

#include "shell/core/navigation_filter.h"
#include "shell/core/placement.h"
#include "shell/gtk/test_probe.h"

namespace orvane_desktop {

namespace {

void serve_app_page(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto bytes = app->context().assets->get(path ? path : "");
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                   "text/html");
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // the shell never opens another window
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  switch (filter_navigation_uri(target)) {
    case NavigationVerdict::Allow:
      ORVANE_PROBE(probe_emit({{"event", "navigation-allowed"}, {"uri", target}}));
      if (!webkit_navigation_action_is_redirect(action)) app->note_navigation_allowed(target);
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::RefuseAndInstall:
      ORVANE_PROBE(probe_emit({{"event", "update-requested"}, {"uri", target}}));
      webkit_policy_decision_ignore(decision);
      app->note_navigation_refused(target);
      app->request_update_install();
      break;
  }
  return TRUE;
}

// Once a load has committed, the view's URI is where it ended, after its redirects. (When it
// starts, the URI may still be the page before.)
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  if (event == WEBKIT_LOAD_STARTED) app->note_load_started();
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_COMMITTED)
    app->note_load_committed(uri ? uri : "");
  else
    app->note_load_finished(uri ? uri : "");
}

// The view's URI also changes with no load at all, when its document moves within itself (a
// fragment, history.pushState or replaceState).
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<ShellApp*>(data)->note_uri_changed(uri ? uri : "");
}

// A cancelled load was cut short in the view (a stop, or a navigation that began, even one then
// refused); any other error is the failure of the load itself.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                        gpointer data) {
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  ORVANE_PROBE(probe_emit({{"event", "load-failed"},
                           {"uri", failing_uri ? failing_uri : ""},
                           {"cancelled", cancelled},
                           {"error", error ? error->message : ""}}));
  if (event != WEBKIT_LOAD_COMMITTED)
    static_cast<ShellApp*>(data)->note_load_failed(failing_uri ? failing_uri : "", cancelled);
  return FALSE;  // the view shows its error page as usual
}

// The view stopped loading: after a load finished or failed, and also when its web process ended
// in the middle of one, which reports nothing else.
void on_is_loading(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (!webkit_web_view_is_loading(view)) static_cast<ShellApp*>(data)->note_view_idle();
}

}  // namespace

void register_app_scheme(ShellApp& app) {
  WebKitWebContext* web = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web, std::string(kAppScheme).c_str(), &serve_app_page,
                                         &app, nullptr);
}

Status create_main_window(ShellApp& app, const WindowEntry& entry) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return Fail("could not create window \"" + entry.label + "\"");
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, entry.title.c_str());
  gtk_window_set_role(window, entry.label.c_str());
  gtk_window_set_default_size(window, static_cast<int>(entry.width),
                              static_cast<int>(entry.height));
  if (entry.min_width || entry.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(entry.min_width.value_or(0));
    hints.min_height = static_cast<int>(entry.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, entry.resizable);
  gtk_window_set_decorated(window, entry.decorations);
  gtk_window_set_deletable(window, entry.closable);
  gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar);
  gtk_window_set_accept_focus(window, entry.focusable);
  gtk_window_set_focus_on_map(window, entry.focus);
  gtk_window_set_keep_above(window, entry.always_on_top);
  if (entry.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, !entry.javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &app);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), &app);
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(on_is_loading), &app);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  gtk_application_add_window(app.gtk_app(), window);
  app.register_main_window(window, view);
  app.set_splash_url(app_page_url(entry.url));
  app.load_in_main(app_page_url(entry.url));
  return {};
}

void place_main_window(ShellApp& app, GtkWindow* window, const WindowEntry& entry) {
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor =
      (gdk_window && display) ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  if (monitor) {
    // The monitor's full area, not its work area: panels do not move or shrink the window.
    GdkRectangle full{};
    gdk_monitor_get_geometry(monitor, &full);
    // GDK reports logical units; the placement works from physical pixels and the scale.
    const int scale = std::max(gdk_monitor_get_scale_factor(monitor), 1);
    MonitorArea area{static_cast<uint32_t>(std::max(full.width, 0) * scale),
                     static_cast<uint32_t>(std::max(full.height, 0) * scale), full.x * scale,
                     full.y * scale, static_cast<double>(scale)};
    const WindowRect r =
        dock_right_top(area, {entry.min_width.value_or(0), entry.min_height.value_or(0)});
    gtk_window_resize(window, static_cast<int>(std::lround(r.width)),
                      static_cast<int>(std::lround(r.height)));
    gtk_window_move(window, static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)));
  }
  app.set_main_keep_above(false);
}

}  // namespace orvane_desktop
