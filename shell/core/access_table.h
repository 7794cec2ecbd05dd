#pragma once
// The access table of the window layer's built-in commands: which page may call which command,
// the permission catalogue it is resolved from, and the decision for one call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_desktop {

enum class OriginKind { Local, Remote };

struct GrantEntry {
  std::optional<std::uint64_t> scope;
  std::vector<std::string> window_patterns;  // glob patterns ("*" and "?")
  std::vector<std::string> webview_patterns;
  OriginKind origin = OriginKind::Local;
  std::string remote_url_pattern;  // for OriginKind::Remote only
};

struct AccessTable {
  std::map<std::string, std::vector<GrantEntry>> allowed;  // ascending byte order of keys
  std::map<std::string, std::vector<GrantEntry>> denied;
  std::map<std::uint64_t, std::string> command_scopes;
  std::map<std::uint64_t, std::string> global_scopes;
  bool app_commands = false;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

struct PluginManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
};

using PermissionCatalogue = std::map<std::string, PluginManifest>;

// The caller's page: local when it comes from the program's own pages, else remote with its URL.
struct CallOrigin {
  OriginKind kind = OriginKind::Local;
  std::string url;
};

struct AccessDecision {
  bool allowed = false;
  std::string refusal;  // "Command <key> not found" or "Command <key> not allowed by ACL"
};

// The internal command that fetches channel data; it is never refused.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__internal__|fetch_channel_data";

PermissionCatalogue build_permission_catalogue();
AccessTable build_access_table();

// Local when the URL is one of the program's own pages (is_app_page_url), else remote.
CallOrigin classify_origin(std::string_view page_url);

bool glob_match(std::string_view pattern, std::string_view text);

AccessDecision decide_command(const AccessTable& table, std::string_view key,
                              std::string_view window_label, std::string_view webview_label,
                              const CallOrigin& origin);

}  // namespace orvane_desktop
