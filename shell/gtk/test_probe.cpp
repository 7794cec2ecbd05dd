// The test build's probe: one JSON command per line on standard input, one "PROBE {json}" line
// per event or reply on standard output. Compiled only into orvane_desktop_testprobe.
#ifdef ORVANE_TEST_PROBE

#include "shell/gtk/test_probe.h"

#include <cstdio>
#include <string>

#include "shell/gtk/shell_app.h"
#include "shell/gtk/tray.h"

namespace orvane_desktop {

namespace {

// Carries a command's id across the asynchronous evaluation. handle_command allocates it, and
// on_eval_done takes it over and frees it.
struct EvalJob {
  nlohmann::json id;
};

// The body is taken by value so the id can be added to it. A command sent without an id is
// answered with a null id.
void reply(const nlohmann::json& id, nlohmann::json body) {
  body["id"] = id;
  probe_emit(body);
}

// Completes the "eval" command. The unique_ptr takes the job first, so both the failure path and
// the success path free it.
void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalJob> job(static_cast<EvalJob*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    reply(job->id, {{"ok", false}, {"error", error ? error->message : "failed"}});
    g_clear_error(&error);
    return;
  }
  char* json = jsc_value_to_json(value, 0);
  // A result with no JSON form leaves the pointer null, and the reply then carries a null value.
  // Parsing runs with exceptions switched off, as none may unwind through the GLib callback.
  nlohmann::json parsed = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
  g_free(json);
  g_object_unref(value);
  reply(job->id, {{"ok", true}, {"value", parsed}});
}

// Returns null both for a tray that does not exist and for an unknown id, so the "tray" command
// answers ok = false in either case.
GtkWidget* tray_item(ShellApp& app, const std::string& id) {
  TrayParts* tray = app.tray();
  if (!tray) return nullptr;
  if (id == "show") return tray->show;
  if (id == "ontop") return tray->ontop;
  if (id == "quit") return tray->quit;
  return nullptr;
}

// Runs one command, chosen by its "cmd" text. The reply to a started "eval" comes later from
// on_eval_done, so replies can arrive in another order than the commands; the id pairs them up.
void handle_command(ShellApp& app, const nlohmann::json& cmd) {
  const nlohmann::json id = cmd.value("id", nlohmann::json());
  const std::string name = cmd.value("cmd", "");
  if (name == "eval") {
    if (!app.main_view()) return reply(id, {{"ok", false}, {"error", "no window"}});
    const std::string js = cmd.value("js", "");
    // The length -1 marks the script as null-terminated, and the null world name runs it in the
    // page's own script world.
    webkit_web_view_evaluate_javascript(app.main_view(), js.c_str(), -1, nullptr, nullptr, nullptr,
                                        on_eval_done, new EvalJob{id});
  } else if (name == "state") {
    nlohmann::json body = {{"ok", true}, {"window", app.main_window() != nullptr}};
    if (GtkWindow* w = app.main_window()) {
      int x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(w, &x, &y);
      gtk_window_get_size(w, &width, &height);
      body["x"] = x, body["y"] = y, body["width"] = width, body["height"] = height;
      body["title"] = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
      // The GdkWindow exists only once the widget is realized. Before that the reply has no
      // "workarea" field.
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      if (GdkMonitor* monitor =
              gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr) {
        GdkRectangle work{};
        gdk_monitor_get_workarea(monitor, &work);  // what a panel leaves free, as GDK reads it
        body["workarea"] = {work.x, work.y, work.width, work.height};
      }
    }
    if (app.main_view()) {
      const char* uri = webkit_web_view_get_uri(app.main_view());
      body["uri"] = uri ? uri : "";
    }
    body["keep_above"] = app.main_keep_above_requested();
    if (TrayParts* tray = app.tray()) {
      // gboolean is an int; without the cast the JSON would hold 0 or 1 instead of false or true.
      body["ontop_checked"] =
          static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(tray->ontop)));
      body["tray_title"] = tray->indicator ? app_indicator_get_title(tray->indicator) : "";
      nlohmann::json labels = nlohmann::json::array();
      for (GtkWidget* item : {tray->show, tray->ontop, tray->quit})
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
      body["tray_labels"] = labels;
    }
    body["agent_running"] = !app.agent().empty();
    reply(id, body);
  } else if (name == "tray") {
    GtkWidget* item = tray_item(app, cmd.value("item", ""));
    // The reply goes out before the activation, so it precedes any event line the handler emits
    // and is already flushed when "quit" ends the application. Activating "ontop" also flips its
    // mark, as a click does.
    reply(id, {{"ok", item != nullptr}});
    if (item) gtk_menu_item_activate(GTK_MENU_ITEM(item));
  } else if (name == "close") {
    reply(id, {{"ok", app.main_window() != nullptr}});
    if (GtkWindow* w = app.main_window()) gtk_window_close(w);
  } else if (name == "terminate_web_process") {  // as if it crashed
    reply(id, {{"ok", app.main_view() != nullptr}});
    if (app.main_view()) webkit_web_view_terminate_web_process(app.main_view());
  } else if (name == "eval_in_main") {
    // Answers ok without waiting for the script; its result or failure is not reported here,
    // unlike with "eval".
    app.eval_in_main(cmd.value("js", ""));
    reply(id, {{"ok", true}});
  } else {
    reply(id, {{"ok", false}, {"error", "unknown command"}});
  }
}

// Handles one line per call. The return value decides whether GLib keeps the watch or removes it.
gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  // Input is tested before hang-up, because both flags can be set together while unread lines
  // remain in the pipe.
  if (condition & G_IO_IN) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL && line) {
      const nlohmann::json cmd = nlohmann::json::parse(line, nullptr, false);
      g_free(line);
      // A line that is not valid JSON is dropped without a reply.
      if (!cmd.is_discarded()) handle_command(*app, cmd);
      return G_SOURCE_CONTINUE;
    }
    g_free(line);
    // AGAIN means no full line is available yet, so the watch stays. End of input and read errors
    // remove it.
    if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_REMOVE;  // hang-up: no more commands
}

}  // namespace

void probe_emit(const nlohmann::json& event) {
  // dump() without an indent escapes line breaks inside strings, so each event stays on one line.
  // The flush matters because standard output is block-buffered when it goes to a pipe.
  const std::string line = "PROBE " + event.dump() + "\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// The watch keeps a plain pointer to the app, so the app must outlive it.
void probe_install(ShellApp& app) {
  GIOChannel* channel = g_io_channel_unix_new(0);
  g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, &app);
  // The watch holds its own reference to the channel, so this drops only the local one.
  g_io_channel_unref(channel);
  probe_emit({{"event", "setup-done"}});
}

}  // namespace orvane_desktop

#endif  // ORVANE_TEST_PROBE
