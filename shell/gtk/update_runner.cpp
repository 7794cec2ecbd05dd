#include "shell/gtk/update_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/core/navigation_filter.h"
#include "shell/core/update_launcher.h"
#include "shell/core/update_loop.h"
#include "shell/core/update_pending.h"
#include "shell/core/update_scripts.h"
#include "shell/core/update_service.h"
#include "shell/core/update_windows_cmdline.h"
#include "shell/gtk/agent_launcher.h"
#include "shell/gtk/shell_app.h"
#include "shell/gtk/test_probe.h"

namespace orvane_desktop {

namespace {

namespace upd = orvane_desktop::update;

// The shell's own arguments without the program, for the installer to start it again with.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t nul; (nul = all.find('\0', start)) != std::string::npos; start = nul + 1)
    args.push_back(all.substr(start, nul - start));
  if (!args.empty()) args.erase(args.begin());
  return args;
}

upd::UpdaterConfig updater_config(const ShellApp& app) {
  const AppContext& ctx = app.context();
  const auto& section = ctx.config.plugins.at("updater");
  upd::UpdaterConfig config;
  for (const auto& endpoint : section.at("endpoints"))
    config.endpoints.push_back(endpoint.get<std::string>());
  config.public_key = section.at("pubkey").get<std::string>();
  config.install_mode = section.at("windows").value("installMode", std::string("passive"));
  config.app_name = ctx.config.product_name;
  config.current_version = ctx.package.version.to_string();
  config.user_agent = "orvane-updater/" + config.current_version;
  return config;
}

#ifdef ORVANE_TEST_PROBE
// Test build only: the tests point the updater at their own server, key and CA, shorten the
// waits, and record the installer start instead of running a Windows installer.
std::string test_setting(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class ScaledSleeper : public upd::Sleeper {
 public:
  explicit ScaledSleeper(long divisor) : divisor_(divisor) {}
  bool sleep_for(std::chrono::seconds d) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(d.count() * 1000 / divisor_));
    return true;
  }

 private:
  long divisor_;
};

// Records the start; with ORVANE_TEST_UPDATE_LAUNCH_ERROR set, the start then fails with that text.
class ProbeLauncher : public upd::InstallerLauncher {
 public:
  Status launch(const upd::LaunchRequest& r) override {
    probe_emit({{"event", "update-launch"},
                {"path", r.installer_path},
                {"kind", r.kind == upd::InstallerKind::Msi ? "msi" : "nsis"},
                {"words", upd::nsis_words(r.install_mode, r.launch_args, r.installer_args)}});
    if (auto error = test_setting("ORVANE_TEST_UPDATE_LAUNCH_ERROR"); !error.empty())
      return Fail(error);
    return {};
  }
};
#endif

// Lives as long as the process: the loop and install threads use it until the process ends.
struct Updater {
  upd::UpdaterConfig config;
  std::unique_ptr<upd::HttpClient> http;
  std::unique_ptr<upd::LockedPending> pending;
  std::unique_ptr<upd::Sleeper> sleeper;
  upd::InstallerLauncher* launcher = nullptr;
  std::unique_ptr<upd::UpdateInstaller> installer;
  upd::ShellHooks hooks;
};

}  // namespace

void start_updater(ShellApp& app) {
  auto* u = new Updater;
  u->config = updater_config(app);
  std::string ca_file;
  u->sleeper = std::make_unique<upd::InterruptibleSleeper>();
  u->launcher = &upd::platform_launcher();
#ifdef ORVANE_TEST_PROBE
  static ProbeLauncher probe_launcher;
  if (auto v = test_setting("ORVANE_TEST_UPDATE_ENDPOINT"); !v.empty()) u->config.endpoints = {v};
  if (auto v = test_setting("ORVANE_TEST_UPDATE_PUBKEY"); !v.empty()) u->config.public_key = v;
  if (auto v = test_setting("ORVANE_TEST_UPDATE_TEMP"); !v.empty()) u->config.temp_root = v;
  ca_file = test_setting("ORVANE_TEST_UPDATE_CA_FILE");
  if (auto v = test_setting("ORVANE_TEST_UPDATE_TIME_DIVISOR"); !v.empty())
    u->sleeper = std::make_unique<ScaledSleeper>(std::max(1L, std::atol(v.c_str())));
  if (!test_setting("ORVANE_TEST_UPDATE_RECORD_LAUNCH").empty()) u->launcher = &probe_launcher;
#endif
  u->http = std::make_unique<upd::CurlHttpClient>(upd::CurlSettings{u->config.user_agent, ca_file});
  u->pending =
      std::make_unique<upd::LockedPending>(app.pending().mutex(), app.pending().guarded_value());
  u->hooks.eval_in_main = [&app](const std::string& script) { app.eval_in_main(script); };
  u->hooks.stop_agent = [&app] { stop_agent(app); };
  u->hooks.restart_agent = [&app](const std::string& page_script) {
    restart_agent(app, page_script);
  };
  u->hooks.exit_process = [](int code) {
    // The installer runs on its own now; end at once, as after a normal exit.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
  };
  u->installer = std::make_unique<upd::UpdateInstaller>(u->config, *u->http, *u->launcher,
                                                        *u->pending, u->hooks, own_arguments());

  // Installs are taken only from the agent's page, never from a page that "main" was led to; a
  // refused request is told to the page that asked, through its failure hook. The web view does
  // not say which frame asked: frames inside the agent's page count as it.
  app.set_update_install_handler([&app, u] {
    const Status counts = check_update_request(app.shown_page_uri(), app.agent_page_uri());
    if (!counts.ok()) {
      ORVANE_PROBE(probe_emit({{"event", "update-request-refused"},
                               {"reason", counts.error()},
                               {"shown", app.shown_page_uri()},
                               {"agent_page", app.agent_page_uri().value_or("")}}));
      app.eval_in_main(upd::install_failed_script(counts.error()));
      return;
    }
    u->installer->request_install();
  });
  std::thread([u] {
    upd::run_update_loop(
        *u->sleeper, [u] { upd::check_for_update(u->config, *u->http, *u->pending, u->hooks); });
  }).detach();
}

}  // namespace orvane_desktop
