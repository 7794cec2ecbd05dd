#include "agent_launcher.h"
#include "main_window.h"
#include "shell_main.h"
#include "test_probe.h"
#include "tray.h"
#include "update_runner.h"

namespace orvane_desktop {

std::optional<std::string> setup_app(ShellApp& app) {
    const WindowEntry entry = app.context().config.windows.front();
    if (auto error = create_main_window(app, entry)) return error;
    GtkWindow* window = app.main_window();
    place_main_window(app, window, entry);
    if (entry.visible) gtk_widget_show_all(GTK_WIDGET(window));

    start_updater(app);

    start_agent(app);

    if (auto error = build_tray(app)) return error;
    ORVANE_PROBE(probe_install(app));
    return std::nullopt;
}

}  // namespace orvane_desktop
