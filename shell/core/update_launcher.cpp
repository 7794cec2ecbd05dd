/*
 * Starts the installer as a separate process and returns without waiting for it to finish.
 * platform_launcher hands out one shared DirectLauncher, which keeps no state between launches.
 */
#include "shell/core/update_launcher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "shell/core/update_windows_cmdline.h"

extern char** environ;

namespace orvane_desktop::update {

Status DirectLauncher::launch(const LaunchRequest& request) {
    if (request.kind == InstallerKind::Msi)
        return Fail("an MSI installer needs Windows Installer, which this system does not have");
    std::vector<std::string> words = nsis_words(request.install_mode, request.launch_args, request.installer_args);
    // argv holds pointers into words and request, so neither may change before the spawn. The
    // closing null marks the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.installer_path.c_str()));
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, so the installer outlives the shell's process group and terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // It gets the standard streams only, none of the shell's other descriptors.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    pid_t pid = 0;
    // The path is used as it stands, with no search in PATH, and the child inherits the shell's
    // environment.
    int rc = posix_spawn(&pid, request.installer_path.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns its error number instead of setting errno, so the text is made from rc.
    if (rc != 0) return Fail("could not start the installer: " + std::string(std::strerror(rc)));
    return {};
}

InstallerLauncher& platform_launcher() {
    static DirectLauncher launcher;
    return launcher;
}

}  // namespace orvane_desktop::update
