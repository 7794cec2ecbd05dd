/*
 * Checks which commands a page may call, from the table of grants through to single decisions. The
 * list in expected_keys is written by hand and serves as the reference twice: the access table
 * must hold exactly those keys, and the default sets of the permission catalogue must resolve to
 * the same ones. The remaining tests put keys, window labels and page origins through
 * decide_command, with classify_origin telling the program's own page from the others. A grant
 * needs the exact key, the window "main" and a local origin together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "shell/core/access_table.h"

namespace orvane_desktop {
namespace {

// Every command pages in window "main" may call, written out by plug-in.
std::vector<std::string> expected_keys() {
  // The groups hold 8, 4, 5, 22, 8, 1, 12, 4 and 28 commands, 92 in all, the number that the table
  // test checks. A command added to the defaults has to be added here too.
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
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
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  std::vector<std::string> keys;
  for (const auto& [plugin, commands] : groups)
    for (const auto& c : commands) keys.push_back("plugin:" + plugin + "|" + c);
  // The result is compared element by element with the table's keys in the order the table yields
  // them. The groups are not fully sorted, for example "framework_version" comes after "version",
  // so the full keys are sorted here.
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(AccessTable, HoldsExactlyTheDefaultCommandsWithOneLocalMainGrant) {
  const AccessTable table = build_access_table();
  std::vector<std::string> keys;
  for (const auto& [key, grants] : table.allowed) {
    keys.push_back(key);
    // Stops the test on a wrong count, so front() below is never called on an empty list.
    ASSERT_EQ(grants.size(), 1u) << key;
    const GrantEntry& g = grants.front();
    EXPECT_FALSE(g.scope);
    EXPECT_EQ(g.window_patterns, std::vector<std::string>{"main"});
    // With no webview patterns in the grant, the window pattern is what limits it.
    EXPECT_TRUE(g.webview_patterns.empty());
    EXPECT_EQ(g.origin, OriginKind::Local);
  }
  // Compared before the lists so that a missing or extra command shows up as a plain number.
  EXPECT_EQ(keys.size(), 92u);
  EXPECT_EQ(keys, expected_keys());
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_FALSE(table.app_commands);
}

TEST(PermissionCatalogue, ManifestsFollowTheAllowDenyRule) {
  const PermissionCatalogue catalogue = build_permission_catalogue();
  // Each entry gives the manifest's name, its number of commands and the size of its default set.
  // They stand in the catalogue's own order, because the loop below walks both side by side. The
  // default sizes of the "core:" entries add up to the 92 keys of the access table.
  const std::vector<std::tuple<std::string, size_t, size_t>> expected = {
      {"core", 0, 9},           {"core:app", 16, 8},   {"core:event", 4, 4},
      {"core:image", 5, 5},     {"core:menu", 22, 22}, {"core:path", 8, 8},
      {"core:resources", 1, 1}, {"core:tray", 12, 12}, {"core:webview", 18, 4},
      {"core:window", 79, 28},  {"updater", 4, 4},
  };
  // Must stop the test on a mismatch, as the loop would otherwise move the iterator past the end.
  ASSERT_EQ(catalogue.size(), expected.size());
  auto it = catalogue.begin();
  std::set<std::string> default_keys;
  for (const auto& [name, commands, defaults] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(it->first, name);
    const PluginManifest& m = it->second;
    ++it;
    // Each command has one permission that allows it and one that denies it, so the 79 commands of
    // core:window make 158.
    EXPECT_EQ(m.permissions.size(), 2 * commands);
    EXPECT_TRUE(m.permission_sets.empty());
    ASSERT_TRUE(m.default_set);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    EXPECT_EQ(m.default_set->members.size(), defaults);
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      // rfind with position 0 can match only at the start, which makes this a test for the prefix.
      const bool allow = id.rfind("allow-", 0) == 0;
      const auto& listed = allow ? p.commands_allowed : p.commands_denied;
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_TRUE((allow ? p.commands_denied : p.commands_allowed).empty());
      std::string dashed = listed.front();
      // Identifiers use dashes where commands use underscores: "inner_size" belongs to
      // "allow-inner-size" and "deny-inner-size".
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + dashed);
      // Looks up the opposite permission, so neither half of a pair can be missing.
      EXPECT_TRUE(m.permissions.count((allow ? "deny-" : "allow-") + dashed));
    }
    // Leaves out "core", whose members are the names of other default sets and not permissions,
    // and "updater", whose commands are not in the access table.
    if (name.rfind("core:", 0) == 0) {
      const std::string plugin = name.substr(5);
      for (const std::string& member : m.default_set->members) {
        // at() throws if a default set names a permission that the manifest does not have, which
        // fails the test.
        const Permission& p = m.permissions.at(member);
        default_keys.insert("plugin:" + plugin + "|" + p.commands_allowed.front());
      }
    }
  }
  // The core default sets resolve to exactly the access table.
  const std::vector<std::string> keys = expected_keys();
  // Both sides are sets, so the order of members does not matter here; the two comparisons of
  // vectors below do check it.
  EXPECT_EQ(default_keys, std::set<std::string>(keys.begin(), keys.end()));
  EXPECT_EQ(catalogue.at("core").default_set->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(catalogue.at("updater").default_set->members,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));
}

TEST(AccessTable, DecidesCallsByKeyLabelAndOrigin) {
  const AccessTable table = build_access_table();
  const CallOrigin local{OriginKind::Local, {}};
  const CallOrigin remote{OriginKind::Remote, "http://127.0.0.1:5000/"};
  struct Case {
    const char* key;
    const char* window;
    CallOrigin origin;
    bool allowed;
    std::string refusal;
  };
  // Keys and labels are matched exactly, so "Main", "main2", "plugin:Window" and a trailing space
  // are all refused. A plug-in command gets the same message whether its key, window or origin is
  // wrong. The plain command "greet" is "not found" for the local page but "not allowed by ACL"
  // for a remote one. The last case is allowed from another window and a remote page although no
  // grant names it.
  const Case cases[] = {
      {"plugin:window|title", "main", local, true, ""},
      {"plugin:app|version", "main", local, true, ""},
      {"plugin:window|set_title", "main", local, false,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|set_always_on_top", "main", local, false,
       "Command plugin:window|set_always_on_top not allowed by ACL"},
      {"plugin:app|exit", "main", local, false, "Command plugin:app|exit not allowed by ACL"},
      {"plugin:window|title", "main", remote, false,
       "Command plugin:window|title not allowed by ACL"},
      {"plugin:event|emit", "main", remote, false, "Command plugin:event|emit not allowed by ACL"},
      {"plugin:updater|check", "main", local, false,
       "Command plugin:updater|check not allowed by ACL"},
      {"plugin:updater|download_and_install", "main", local, false,
       "Command plugin:updater|download_and_install not allowed by ACL"},
      {"plugin:window|title", "Main", local, false,
       "Command plugin:window|title not allowed by ACL"},
      {"plugin:window|title", "main2", local, false,
       "Command plugin:window|title not allowed by ACL"},
      {"plugin:window|title", "", local, false, "Command plugin:window|title not allowed by ACL"},
      {"plugin:Window|title", "main", local, false,
       "Command plugin:Window|title not allowed by ACL"},
      {"plugin:window|title ", "main", local, false,
       "Command plugin:window|title  not allowed by ACL"},
      {"greet", "main", local, false, "Command greet not found"},
      {"greet", "main", remote, false, "Command greet not allowed by ACL"},
      {"plugin:__internal__|fetch_channel_data", "other", remote, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.window);
    const AccessDecision d = decide_command(table, c.key, c.window, "", c.origin);
    EXPECT_EQ(d.allowed, c.allowed);
    // An allowed call carries an empty refusal text, which a later test relies on.
    EXPECT_EQ(d.refusal, c.refusal);
  }
  // Every granted key is refused to the agent's (remote) page.
  for (const auto& [key, grants] : table.allowed)
    EXPECT_FALSE(decide_command(table, key, "main", "main", remote).allowed) << key;
}

TEST(AccessTable, OriginsAndGlobs) {
  // The scheme and the host "localhost" together make a page local; the path plays no part.
  EXPECT_EQ(classify_origin("orvane://localhost/index.html").kind, OriginKind::Local);
  const CallOrigin agent = classify_origin("http://127.0.0.1:8123/app");
  EXPECT_EQ(agent.kind, OriginKind::Remote);
  // A remote origin keeps the whole URL, path included.
  EXPECT_EQ(agent.url, "http://127.0.0.1:8123/app");
  // The right scheme with another host is still remote.
  EXPECT_EQ(classify_origin("orvane://evil/index.html").kind, OriginKind::Remote);

  EXPECT_TRUE(glob_match("main", "main"));
  // A pattern has to cover the whole label, so a matching start is not enough without a star.
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_TRUE(glob_match("ma*", "main2"));
  EXPECT_TRUE(glob_match("m?in", "main"));
  // A question mark stands for exactly one character, and "mn" has none between its two letters.
  EXPECT_FALSE(glob_match("m?in", "mn"));
  // A star also matches nothing at all.
  EXPECT_TRUE(glob_match("*", ""));
}

TEST(AccessTable, EveryPageOfAnotherOriginIsRefusedEveryKey) {
  // Window "main" may be led anywhere; whatever it shows, only the program's own page is local.
  const AccessTable table = build_access_table();
  // Besides ordinary web pages, the list has near misses of the local address: a port, a longer
  // host name, upper case, a percent-encoded letter, user information before the host, a
  // backslash, missing slashes and an "xn--" name. Each differs in one such detail and must come
  // out as remote. The empty string counts as remote too.
  for (const char* page :
       {"http://127.0.0.1:8123/", "http://127.0.0.1:8124/other", "http://localhost:8123/",
        "https://example.com/", "orvane://localhost:81/index.html", "orvane://localhost.evil/",
        "orvane-updates:x", "about:blank", "data:text/html,hi", "file:///etc/passwd", "",
        "orvane://LOCALHOST/", "orvane://local%68ost/", "orvane://evil@localhost/",
        "orvane://evil\\@localhost/", "orvane:localhost/", "orvane://xn--lcalhost-ywa/"}) {
    const CallOrigin origin = classify_origin(page);
    // Checked apart from the decisions, so a failure shows whether the origin was misread or the
    // table let the call through.
    EXPECT_EQ(origin.kind, OriginKind::Remote) << page;
    // Compares the refusal text and not the flag: an allowed call has an empty text, so this fails
    // for it as well as for a wrong message.
    for (const auto& [key, grants] : table.allowed)
      EXPECT_EQ(decide_command(table, key, "main", "main", origin).refusal,
                "Command " + key + " not allowed by ACL")
          << page << " " << key;
  }
}

}  // namespace
}  // namespace orvane_desktop
