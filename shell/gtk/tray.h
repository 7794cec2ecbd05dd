#pragma once
// The tray icon and its menu: "Show Orvane", "Always on top", "Quit Orvane".

#include <libayatana-appindicator/app-indicator.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.h"
#include "shell/gtk/shell_app.h"

namespace orvane_desktop {

struct TrayParts {
    GtkWidget* show = nullptr;
    GtkWidget* ontop = nullptr;  // a GtkCheckMenuItem
    GtkWidget* quit = nullptr;
    GtkWidget* menu = nullptr;
    AppIndicator* indicator = nullptr;
    std::string icon_dir;        // private folder holding the icon file the indicator shows
};

// Builds the items, the menu and the icon, in that order; the first failure is returned.
Status build_tray(ShellApp& app);

// The menu's handler: "show", "ontop" and "quit"; any other id does nothing.
void on_tray_menu_event(ShellApp& app, std::string_view id);

// Removes the icon's private folder (at exit).
void remove_tray_files(ShellApp& app);

}  // namespace orvane_desktop
