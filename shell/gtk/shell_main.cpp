#include "shell/gtk/shell_main.h"

#include <glib-unix.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/core/app_context.h"
#include "shell/gtk/agent_launcher.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/tray.h"

namespace orvane_desktop {

namespace {

[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached threads (agent reader, updater) may still run: skip static destructors.
  std::_Exit(status);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(101);
}

// Object path under which GApplication exports an application id on the session bus.
std::string object_path_for(const std::string& id) {
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  }
  return path;
}

// A second start ends with status 0 whether or not the running instance took the hand-over; a
// failure is only reported on standard error.
[[noreturn]] void end_second_start(const std::string& hand_over_error) {
  std::fprintf(stderr, "could not hand over to the running instance: %s\n",
               hand_over_error.c_str());
  end_process(0);
}

// Whether another process holds the application id on the session bus: then a failed
// registration means that this is a second start whose running instance did not answer.
bool id_held_by_another_process(const char* id) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", id), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  bool other = false;
  if (reply) {
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    const char* self = g_dbus_connection_get_unique_name(bus);
    other = owner && (!self || std::string(owner) != self);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return other;
}

// A second start: ask the running instance to present "main", then end.
[[noreturn]] void hand_over(ShellApp& app) {
  GApplication* g = G_APPLICATION(app.gtk_app());
  GDBusConnection* bus = g_application_get_dbus_connection(g);
  GError* error = nullptr;
  GVariant* reply = nullptr;
  if (bus) {
    reply = g_dbus_connection_call_sync(
        bus, g_application_get_application_id(g),
        object_path_for(g_application_get_application_id(g)).c_str(), "org.freedesktop.Application",
        "Activate", g_variant_new("(a{sv})", nullptr), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
        nullptr, &error);
  }
  if (!reply) end_second_start(error ? error->message : "no session bus");
  g_variant_unref(reply);
  end_process(0);
}

void on_activate(GApplication*, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  static bool set_up = false;
  if (set_up) {
    // A later start handed over: bring window "main" forward; its arguments are not read.
    app->present_main();
    return;
  }
  set_up = true;
  if (Status set_up_app = setup_app(*app); !set_up_app.ok()) {
    // A failed set-up never leaves the agent running.
    stop_agent(*app);
    remove_tray_files(*app);
    fatal("failed to setup app: " + set_up_app.error());
  }
}

// The exit event: the loop has ended, so stop the agent before the process ends.
void on_exit_event(ShellApp& app) {
  stop_agent(app);
  remove_tray_files(app);
}

}  // namespace

int shell_main(int argc, char** argv) {
  (void)argc;
  // The application context, built on its own thread with an 8 MiB stack.
  auto built = build_app_context_on_context_thread(embedded_assets());
  if (auto* error = std::get_if<std::string>(&built)) fatal(*error);

  // Docking needs window positions, which only X11 (also through XWayland) lets a client set.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr))
    fatal("error while building Orvane Desktop: cannot open the display");

  // The managed states Agent and Pending are created empty with the application.
  auto* app = new ShellApp(std::move(std::get<AppContext>(built)));  // lives until the process ends
  std::string dir_error;
  app->set_resource_dir(program_dir(&dir_error));

  // Single instance: registering on the session bus tells whether another instance runs.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app->gtk_app()), nullptr, &error)) {
    const std::string message = error ? error->message : "registration failed";
    g_clear_error(&error);
    // The running instance holds the id but did not answer (stopped or hung).
    if (id_held_by_another_process(app->context().config.identifier.c_str()))
      end_second_start(message);
    fatal("error while building Orvane Desktop: " + message);
  }
  if (g_application_get_is_remote(G_APPLICATION(app->gtk_app()))) hand_over(*app);

  register_app_scheme(*app);
  g_signal_connect(app->gtk_app(), "activate", G_CALLBACK(on_activate), app);
  // Being asked to end (log-out, kill) ends the loop like "quit", so the agent is stopped too.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        +[](gpointer data) -> gboolean {
          g_application_quit(G_APPLICATION(static_cast<ShellApp*>(data)->gtk_app()));
          return G_SOURCE_CONTINUE;
        },
        app);
  }
  // No command-line option is read: only the program name goes to the application.
  char* run_argv[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app->gtk_app()), 1, run_argv);
  on_exit_event(*app);
  end_process(status);
}

}  // namespace orvane_desktop
