#pragma once
// The updater as the shell runs it: the periodic check that fills `Pending` and tells the page,
// and the install the page asks for. Everything platform-specific comes in through ShellHooks,
// the HTTP client and the launcher, so tests can drive it without a window.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/update_config.h"
#include "shell/core/update_http.h"
#include "shell/core/update_launcher.h"
#include "shell/core/update_loop.h"
#include "shell/core/update_pending.h"

namespace orvane_desktop::update {

struct ShellHooks {
  std::function<void(const std::string&)>
      eval_in_main;  // queued to window "main", never waited for
  std::function<void()> stop_agent;
  // After a failed launch, so the page works again: starts the agent, and runs `page_script` in
  // the agent's page once that page has loaded.
  std::function<void(const std::string& page_script)> restart_agent;
  std::function<void(int)> exit_process;  // once the installer runs
};

// check_for_update: store a found update in `Pending` and call the page hook. Errors and "no
// update" leave everything as it was.
void check_for_update(const UpdaterConfig& config, HttpClient& http, PendingAccess& pending,
                      const ShellHooks& hooks);

class UpdateInstaller {
 public:
  UpdateInstaller(UpdaterConfig config, HttpClient& http, InstallerLauncher& launcher,
                  PendingAccess& pending, ShellHooks hooks, std::vector<std::string> launch_args);
  ~UpdateInstaller();  // waits for a running install

  // Starts install_update on its own thread unless one is already running; false then.
  bool request_install();
  // The install itself, on the calling thread.
  void install_update();
  void wait_idle();

 private:
  void run_install();
  // The verified package bytes, or the error text.
  Result<std::string> download(const UpdateRecord& record);
  // The download or its signature check failed: the record goes back to `Pending`.
  void fail_download(UpdateRecord record, const std::string& error);
  // A failure once the package is verified: the record is not put back.
  void fail_install(const std::string& error, bool agent_stopped);

  UpdaterConfig config_;
  HttpClient& http_;
  InstallerLauncher& launcher_;
  PendingAccess& pending_;
  ShellHooks hooks_;
  std::vector<std::string> launch_args_;
  std::atomic<bool> busy_{false};
  std::mutex thread_mutex_;
  std::thread worker_;
};

}  // namespace orvane_desktop::update
