/*
 * Holds a fixed list of plug-in commands and decides whether a page may call one. The list feeds
 * two structures: a catalogue that describes permissions by name, and an access table, keyed by
 * command, that grants the default commands to local pages under the label "main". classify_origin
 * turns a page URL into the CallOrigin that decide_command takes along with the labels and the
 * command key. That decision reads the access table, not the catalogue. Entries in denied are
 * tried before those in allowed, and apart from kChannelFetchCommand a command with no matching
 * grant is refused.
 */
#include "shell/core/access_table.h"

#include <algorithm>

#include "shell/core/app_context.h"

namespace orvane_desktop {

namespace {

// Moving a name from not_granted to granted changes both results: it joins the plug-in's default
// permission set and gets an entry in the access table.
struct PluginCommands {
  const char* manifest;                  // catalogue key, e.g. "core:window"
  const char* plugin;                    // command-key plug-in name, e.g. "window"
  std::vector<std::string> granted;      // the default set: what pages in "main" may call
  std::vector<std::string> not_granted;  // the rest of the plug-in's commands
};

const std::vector<PluginCommands>& plugin_commands() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<PluginCommands> all = {
      {"core:app",
       "app",
       {"bundle_type", "framework_version", "identifier", "name", "register_listener",
        "remove_listener", "supports_multiple_windows", "version"},
       {"app_hide", "app_show", "default_window_icon", "exit", "fetch_data_store_identifiers",
        "remove_data_store", "set_app_theme", "set_dock_visibility"}},
      {"core:event", "event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"core:menu",
       "menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {}},
      {"core:path",
       "path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {}},
      {"core:resources", "resources", {"close"}, {}},
      {"core:tray",
       "tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"},
       {}},
      {"core:webview",
       "webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
        "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
        "webview_hide", "webview_show"}},
      {"core:window",
       "window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"},
       {"center",
        "close",
        "create",
        "destroy",
        "hide",
        "internal_on_mousedown",
        "internal_on_mousemove",
        "maximize",
        "minimize",
        "request_user_attention",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "toggle_maximize",
        "unmaximize",
        "unminimize"}},
  };
  return all;
}

// Only permission names use hyphens. The command inside a permission and the keys of the access
// table keep their underscores: "app_hide" is listed under "allow-app-hide".
std::string permission_name(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Each command gets an allow and a deny permission, whether or not it is in the default set.
// default_allowed must be a subset of commands, or the set would name a permission that the
// manifest does not define.
PluginManifest manifest_for(const std::vector<std::string>& commands,
                            const std::vector<std::string>& default_allowed) {
  PluginManifest m;
  for (const std::string& cmd : commands) {
    const std::string allow = "allow-" + permission_name(cmd);
    const std::string deny = "deny-" + permission_name(cmd);
    m.permissions[allow] = Permission{allow, {cmd}, {}};
    m.permissions[deny] = Permission{deny, {}, {cmd}};
  }
  PermissionSet set{"default", "", {}};
  for (const std::string& cmd : default_allowed)
    set.members.push_back("allow-" + permission_name(cmd));
  m.default_set = std::move(set);
  return m;
}

}  // namespace

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  PluginManifest core;
  // These names are written out by hand, not taken from plugin_commands(), so a plug-in added
  // there must be added here as well to be part of the core default.
  core.default_set =
      PermissionSet{"default",
                    "",
                    {"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}};
  catalogue["core"] = std::move(core);

  for (const PluginCommands& p : plugin_commands()) {
    // Both lists are joined so that commands outside the default set still get their permissions;
    // p.granted alone is passed as the default.
    std::vector<std::string> commands = p.granted;
    commands.insert(commands.end(), p.not_granted.begin(), p.not_granted.end());
    catalogue[p.manifest] = manifest_for(commands, p.granted);
  }
  // The updater's commands exist, but nothing grants them: the shell drives it from its code.
  catalogue["updater"] = manifest_for({"check", "download", "download_and_install", "install"},
                                      {"check", "download", "install", "download_and_install"});
  return catalogue;
}

AccessTable build_access_table() {
  AccessTable table;
  // One entry, copied under each command. It is for local pages only, so its remote URL pattern
  // stays empty and is not looked at.
  const GrantEntry grant{std::nullopt, {"main"}, {}, OriginKind::Local, {}};
  for (const PluginCommands& p : plugin_commands()) {
    for (const std::string& cmd : p.granted) {
      // Builds keys such as "plugin:window|title", the form that decide_command looks up. Commands
      // in not_granted get no key, and so fall through to the refusal at its end.
      table.allowed["plugin:" + std::string(p.plugin) + "|" + cmd] = {grant};
    }
  }
  return table;
}

// The URL is kept only for remote pages, where entry_matches compares it with a pattern; for local
// pages the kind alone is enough.
CallOrigin classify_origin(std::string_view page_url) {
  if (is_app_page_url(page_url)) return {OriginKind::Local, {}};
  return {OriginKind::Remote, std::string(page_url)};
}

// Matches the whole text, not a part of it, and is case-sensitive. It walks both strings once and
// goes back only to the latest '*', so it needs no recursion.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // star keeps the place of the '*' in the pattern and mark the place in the text where its
      // run starts; at first the run is empty.
      star = p++, mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest '*' takes one more character and matching resumes just after it.
      // For "a*c" and "abcc" the run grows to "b", then the first 'c' matches but text is left
      // over, so the run grows to "bc" and the last 'c' completes the match.
      p = star + 1, t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so anything left in the pattern after trailing stars is a mismatch: "ab?"
  // does not match "ab".
  return p == pattern.size();
}

namespace {

bool entry_matches(const GrantEntry& e, std::string_view window_label,
                   std::string_view webview_label, const CallOrigin& origin) {
  // One matching label is enough, from either the window or the webview. An entry with both
  // pattern lists empty matches no caller.
  const bool label_ok =
      std::any_of(e.window_patterns.begin(), e.window_patterns.end(),
                  [&](const std::string& pat) { return glob_match(pat, window_label); }) ||
      std::any_of(e.webview_patterns.begin(), e.webview_patterns.end(),
                  [&](const std::string& pat) { return glob_match(pat, webview_label); });
  if (!label_ok) return false;
  // The kinds must be equal: a local grant does not cover a remote page, nor a remote grant a
  // local one.
  if (e.origin != origin.kind) return false;
  return e.origin == OriginKind::Local || glob_match(e.remote_url_pattern, origin.url);
}

}  // namespace

AccessDecision decide_command(const AccessTable& table, std::string_view key,
                              std::string_view window_label, std::string_view webview_label,
                              const CallOrigin& origin) {
  const std::string k(key);
  // Only local pages get the "not found" answer; a remote page asking for the same key goes on to
  // the lists. substr accepts keys shorter than seven characters, which simply compare unequal.
  if (key.substr(0, 7) != "plugin:" && origin.kind == OriginKind::Local && !table.app_commands) {
    // The shell defines no commands of its own.
    return {false, "Command " + k + " not found"};
  }
  // Answered before either list is read, so entries for this key in denied or allowed have no
  // effect.
  if (key == kChannelFetchCommand) return {true, {}};
  const std::string refusal = "Command " + k + " not allowed by ACL";
  // One matching denial settles the matter, even when a grant matches too, so this loop must stay
  // ahead of the one over allowed.
  if (const auto it = table.denied.find(k); it != table.denied.end()) {
    for (const GrantEntry& e : it->second) {
      if (entry_matches(e, window_label, webview_label, origin)) return {false, refusal};
    }
  }
  if (const auto it = table.allowed.find(k); it != table.allowed.end()) {
    for (const GrantEntry& e : it->second) {
      if (entry_matches(e, window_label, webview_label, origin)) return {true, {}};
    }
  }
  // Reached when the key has no entry, or when its entries are for other labels or origins; both
  // give the same message.
  return {false, refusal};
}

}  // namespace orvane_desktop
