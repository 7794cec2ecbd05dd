#pragma once
// What the updater needs from the shell's configuration, with this build's values as defaults.

#include <string>
#include <vector>

#include "shell/core/update_http.h"

namespace orvane_desktop::update {

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // URL templates, tried in order
    std::string public_key;              // Base64 of the minisign public key file
    std::string install_mode = "passive";
    std::vector<std::string> installer_args;
    std::string app_name = "Orvane Desktop";
    std::string current_version;
    std::string target = "linux";
    std::string arch = "x86_64";
    std::string installer_kind;  // the kind this program was packaged as; empty when none
    std::string user_agent = "orvane-updater/1.0";
    std::string temp_root;       // where installer folders are made; empty means $TMPDIR or /tmp
    HttpLimits check_limits{30, 1024, 60, 120, 1 << 20};
    HttpLimits download_limits{30, 1024, 60, 3600, std::size_t{512} << 20};
};

}  // namespace orvane_desktop::update
