/*
 * Brings the program up on activation: the window comes first, then the updater, the agent and the
 * tray, and the first step that returns an error ends the set-up.
 */
#include "shell/gtk/agent_launcher.h"
#include "shell/gtk/main_window.h"
#include "shell/gtk/shell_main.h"
#include "shell/gtk/test_probe.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/update_runner.h"

namespace orvane_desktop {

Status setup_app(ShellApp& app) {
    const WindowEntry entry = app.context().config.windows.front();
    if (Status created = create_main_window(app, entry); !created.ok()) return created;
    GtkWindow* window = app.main_window();
    place_main_window(app, window, entry);
    if (entry.visible) gtk_widget_show_all(GTK_WIDGET(window));

    start_updater(app);

    start_agent(app);

    // The agent may already be running when this fails; on_activate stops it before it ends the
    // process.
    if (Status built = build_tray(app); !built.ok()) return built;
    ORVANE_PROBE(probe_install(app));
    return {};
}

}  // namespace orvane_desktop
