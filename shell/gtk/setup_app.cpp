#include "agent_launcher.h"
#include "main_window.h"
#include "shell_main.h"
#include "test_probe.h"
#include "tray.h"

namespace orvane_desktop {

std::optional<std::string> setup_app(ShellApp& app) {
    const WindowEntry entry = app.context().config.windows.front();
    if (auto error = create_main_window(app, entry)) return error;
    GtkWindow* window = app.main_window();
    place_main_window(app, window, entry);
    if (entry.visible) gtk_widget_show_all(GTK_WIDGET(window));

    // update loop starts here: the updater spawns its loop (first check after 20 s) with this
    // application handle, and routes "orvane-update" navigations to its install task through
    // app.set_update_install_handler(...).

    start_agent(app);

    if (auto error = build_tray(app)) return error;
    ORVANE_PROBE(probe_install(app));
    return std::nullopt;
}

}  // namespace orvane_desktop
