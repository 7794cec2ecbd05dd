#pragma once
// The shell's configuration, fixed when the program is built (see generated_config.h.in) and
// assembled in memory at start-up. The running program reads no configuration file.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "shell/core/update_semver.h"

namespace orvane_desktop {

// One entry of the window list. Keys that are not here keep the window layer's defaults.
struct WindowEntry {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool browser_extensions_enabled = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowEntry> windows;
    std::string frontend_dist;
    std::vector<std::string> icons;
    // Plug-in name → settings; holds the "updater" section {endpoints, pubkey, windows}.
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

struct PackageInfo {
    std::string name;
    orvane_desktop::update::SemVer version;
    const char* authors = "";
    const char* description = "";
    const char* package_name = "";
};

AppConfig build_app_config();

// Parses the configuration's version text; nullopt when it is not a semantic version.
std::optional<PackageInfo> build_package_info(const AppConfig& config);

}  // namespace orvane_desktop
