#include "agent_launcher.h"
#include "main_window.h"
#include "shell_main.h"
#include "test_probe.h"
#include "tray.h"
#include "update_runner.h"

namespace orvane_desktop {

Status setup_app(ShellApp& app) {
    const WindowEntry entry = app.context().config.windows.front();
    if (Status created = create_main_window(app, entry); !created.ok()) return created;
    GtkWindow* window = app.main_window();
    place_main_window(app, window, entry);
    if (entry.visible) gtk_widget_show_all(GTK_WIDGET(window));

    start_updater(app);

    start_agent(app);

    if (Status built = build_tray(app); !built.ok()) return built;
    ORVANE_PROBE(probe_install(app));
    return {};
}

}  // namespace orvane_desktop
