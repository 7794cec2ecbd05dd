#pragma once
// Command lines for Windows installers. Built and tested everywhere; only the Windows launcher
// uses them. Every word is quoted by the standard Windows argument rules, so a path or argument
// with blanks or quotes stays one argument and cannot add switches of its own.

#include <string>
#include <string_view>
#include <vector>

#include "shell/core/update_package.h"

namespace orvane_desktop::update {

// Words an NSIS installer gets: the install-mode words, "/UPDATE", "/R" (not in "basicUi"),
// "/ARGS", the launch arguments and the configured installer arguments.
std::vector<std::string> nsis_words(std::string_view install_mode, const std::vector<std::string>& launch_args,
                                    const std::vector<std::string>& installer_args);

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged.
std::string quote_windows_arg(std::string_view arg);
std::string join_windows_args(const std::vector<std::string>& args);

// The value of LAUNCHAPPARGS: the relaunch command line inside msiexec's "..." with quotes doubled.
std::string msi_launch_app_args(const std::vector<std::string>& launch_args);

// msiexec's parameters: /i "<path>" <mode> /promptrestart <installer args> AUTOLAUNCHAPP=True
// LAUNCHAPPARGS="<...>".
std::string msi_parameters(std::string_view installer_path, std::string_view install_mode,
                           const std::vector<std::string>& installer_args,
                           const std::vector<std::string>& launch_args);

// msiexec from the system folder (as GetSystemDirectoryW reports it), never from a variable.
std::string msiexec_path(std::string_view system_directory);

// The error text for a ShellExecuteW result of 32 or less. `system_message` words codes that are
// system errors (2, 3, 5, 8, 11).
std::string shell_execute_error_text(long code, std::string_view system_message);

}  // namespace orvane_desktop::update
