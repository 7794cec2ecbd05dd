#pragma once
// The application context: everything the compiled-in configuration gives, assembled once at
// start-up on the context thread and read-only afterwards.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "shell/core/access_table.h"
#include "shell/core/app_config.h"
#include "shell/core/asset_map.h"
#include "shell/core/default_icon.h"

namespace orvane_desktop {

// Where the program's own pages are (the splash page is orvane://localhost/index.html). The
// scheme is not special, so by the URL standard these pages have an opaque origin: the shell
// knows them by scheme and host (is_app_page_url), never by origin.
inline constexpr std::string_view kAppScheme = "orvane";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppUrlBase = "orvane://localhost";

// Whether a URL is one of the program's own pages: scheme "orvane", host exactly "localhost",
// no port and no userinfo. False for text that is no URL.
bool is_app_page_url(std::string_view url);

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::unique_ptr<const AssetMap> assets;
  std::optional<RgbaImage> default_window_icon;
  PermissionCatalogue catalogue;
  AccessTable access;
};

// Fails only when the configuration's version text is not a semantic version.
std::variant<AppContext, std::string> build_app_context(AssetMap assets);

// The URL a window entry's "url" names: a page of the program's own assets.
std::string app_page_url(const std::string& entry_url);

// Runs build_app_context on a thread with an 8 MiB stack and waits for it. Errors are the fatal
// start-up messages ("unable to create thread with 8MiB stack: …" and the context failure).
std::variant<AppContext, std::string> build_app_context_on_context_thread(AssetMap assets);

inline constexpr size_t kContextThreadStack = 8u * 1024u * 1024u;

}  // namespace orvane_desktop
