#pragma once
// Window "main": created from the configuration's window entry, with the program's own page
// scheme, the navigation filter, and docking at the right edge of its monitor.

#include <optional>
#include <string>

#include "shell/core/app_config.h"
#include "shell/core/result.h"
#include "shell/gtk/shell_app.h"

namespace orvane_desktop {

// Serves the program's own pages ("orvane://localhost/<path>") from the embedded assets.
void register_app_scheme(ShellApp& app);

// Creates the window and its web view and starts loading the entry's page; the window is not
// shown yet. Returns an error text on failure.
Status create_main_window(ShellApp& app, const WindowEntry& entry);

// Sizes and moves the window to the right edge and top of its monitor's full area (not its work
// area: panels neither move nor shrink it), then turns
// always-on-top off. Never fails: without a monitor the window keeps its configured size.
void place_main_window(ShellApp& app, GtkWindow* window, const WindowEntry& entry);

}  // namespace orvane_desktop
