#pragma once
// Starting the verified installer. One interface for every platform: Windows hands the installer
// to ShellExecuteW (NSIS) or msiexec (MSI); Linux runs the installer file itself, with no shell.

#include <optional>
#include <string>
#include <vector>

#include "shell/core/result.h"
#include "shell/core/update_package.h"

namespace orvane_desktop::update {

struct LaunchRequest {
    InstallerKind kind;
    std::string installer_path;
    std::string install_mode;
    std::vector<std::string> launch_args;     // the shell's own arguments, without the program
    std::vector<std::string> installer_args;  // from the configuration
};

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Starts the installer and returns at once; fails with the error text when it could not be started.
    virtual Status launch(const LaunchRequest& request) = 0;
};

// Runs the installer file directly (argv: the file, then the NSIS words), detached from the shell.
class DirectLauncher : public InstallerLauncher {
public:
    Status launch(const LaunchRequest& request) override;
};

// The launcher of this platform.
InstallerLauncher& platform_launcher();

}  // namespace orvane_desktop::update
