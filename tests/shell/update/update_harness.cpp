// Runs the shell's updater against a real server with recording stand-ins for the page, the
// launcher and the process exit, and a real child process as the agent. Prints one JSON object
// per event. Also makes the throwaway signing keys the integration tests need.
//
//   orvane_update_harness keygen <dir>                     -> <dir>/public.b64, <dir>/secret.key
//   orvane_update_harness sign <dir> <file> <comment> [legacy]  -> Base64 signature on stdout
//   orvane_update_harness run <config.json>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shell/core/update_pending.h"
#include "shell/core/update_service.h"
#include "shell/core/update_windows_cmdline.h"
#include "tests/shell/update/test_signer.h"

// POSIX leaves this declaration to the program; the child gets the harness's own environment
// through it.
extern char** environ;

using namespace orvane_desktop::update;
namespace testing = orvane_desktop::testing;
using nlohmann::json;

namespace {

std::mutex out_mutex;

// Prints the event as one line while holding the lock, so events from different threads cannot
// mix. Bytes that are not UTF-8 are replaced, since the default handler would throw, and std::endl
// flushes so that a reader of the pipe sees each event at once.
void emit(json event) {
  std::lock_guard lock(out_mutex);
  std::cout << event.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
}

// A file that cannot be opened reads as an empty string; for the run configuration that then
// surfaces as a JSON parse error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The agent: a real process, so "stopped" and "running" are facts the test can see.
class FakeAgent {
 public:
  void start() {
    std::lock_guard lock(mutex_);
    // A second start while a child is held does nothing, so there is at most one child to stop.
    if (pid_ > 0) return;
    // argv takes pointers to mutable char, hence arrays and not string literals.
    char prog[] = "sleep", arg[] = "600";
    char* argv[] = {prog, arg, nullptr};
    if (posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  void stop() {
    std::lock_guard lock(mutex_);
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // The child must be reaped before stop returns: a killed but unreaped process still has its
    // pid, and the signal 0 probe in running() would find it. Clearing pid_ afterwards keeps a
    // later stop from signalling a pid the system has reused.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool running() {
    std::lock_guard lock(mutex_);
    // Signal 0 delivers nothing and only checks that the process exists.
    return pid_ > 0 && kill(pid_, 0) == 0;
  }
  ~FakeAgent() { stop(); }

 private:
  std::mutex mutex_;
  pid_t pid_ = -1;
};

class RecordingLauncher : public InstallerLauncher {
 public:
  explicit RecordingLauncher(FakeAgent& agent) : agent_(agent) {}
  // Starts no installer. It records the request together with whether the agent was alive at that
  // moment, which lets a test check that the agent was stopped before the launch.
  orvane_desktop::Status launch(const LaunchRequest& r) override {
    emit({{"event", "launch"},
          {"path", r.installer_path},
          {"kind", r.kind == InstallerKind::Msi ? "msi" : "nsis"},
          {"words", nsis_words(r.install_mode, r.launch_args, r.installer_args)},
          {"agent_running", agent_.running()}});
    return {};
  }

 private:
  // Not owned; run() declares the agent before the launcher, so it outlives this reference.
  FakeAgent& agent_;
};

// Gives JSON null when nothing is pending. A pending release without notes keeps its "notes" key,
// with null as the value.
json pending_json(PendingAccess& pending) {
  auto r = pending.peek();
  if (!r) return nullptr;
  return {{"version", r->version},
          {"url", r->download_url},
          {"notes", r->notes ? json(*r->notes) : json(nullptr)}};
}

// Keys read with at() are required and throw when absent; those read with value() fall back to a
// default. The objects below refer to one another, so their order matters: the installer is
// declared last and is destroyed first, while the client, slot, agent and launcher it was given
// still exist.
int run(const std::string& config_path) {
  json cfg = json::parse(read_file(config_path));
  UpdaterConfig config;
  config.endpoints = cfg.at("endpoints").get<std::vector<std::string>>();
  config.public_key = cfg.at("public_key").get<std::string>();
  config.current_version = cfg.value("current_version", "0.2.7");
  config.temp_root = cfg.at("temp_root").get<std::string>();
  config.check_limits.total_timeout_s = cfg.value("timeout_s", 10L);
  config.download_limits.total_timeout_s = cfg.value("timeout_s", 10L);
  // One key sets both body limits; without it each keeps the default it had in UpdaterConfig.
  config.check_limits.max_body_bytes =
      cfg.value("max_body_bytes", config.check_limits.max_body_bytes);
  config.download_limits.max_body_bytes =
      cfg.value("max_body_bytes", config.download_limits.max_body_bytes);

  CurlHttpClient http(CurlSettings{config.user_agent, cfg.at("ca_file").get<std::string>()});
  PendingSlot pending;
  FakeAgent agent;
  agent.start();
  RecordingLauncher launcher(agent);
  ShellHooks hooks;
  hooks.eval_in_main = [](const std::string& script) {
    emit({{"event", "eval"}, {"script", script}});
  };
  // The event goes out after stop() has reaped the child, so a reader who sees it can rely on the
  // process being gone.
  hooks.stop_agent = [&] {
    agent.stop();
    emit({{"event", "stop_agent"}});
  };
  hooks.restart_agent = [&](const std::string& page_script) {
    agent.start();
    emit({{"event", "restart_agent"}, {"page_script", page_script}});
  };
  // Only reports the code. The harness itself lives on, so the step can still print its closing
  // state and later steps can run.
  hooks.exit_process = [](int code) { emit({{"event", "exit"}, {"code", code}}); };

  UpdateInstaller installer(config, http, launcher, pending, hooks,
                            cfg.value("launch_args", std::vector<std::string>{}));
  // Steps run in order and share the pending slot and the agent, so an install sees what an
  // earlier check left. An unknown name does nothing except print step_done.
  for (const auto& step : cfg.at("steps")) {
    const std::string name = step.get<std::string>();
    if (name == "check") {
      check_for_update(config, http, pending, hooks);
    } else if (name == "install") {
      installer.request_install();
      installer.wait_idle();
    } else if (name == "install_twice") {
      // The second request follows without waiting for the first, and both answers are printed so
      // a test can see what overlapping requests return.
      bool first = installer.request_install();
      bool second = installer.request_install();
      emit({{"event", "requests"}, {"started", json::array({first, second})}});
      installer.wait_idle();
    }
    emit({{"event", "step_done"},
          {"step", name},
          {"pending", pending_json(pending)},
          {"agent_running", agent.running()}});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "keygen" && argc == 3) {
    auto key = testing::make_test_key();
    std::ofstream(std::string(argv[2]) + "/public.b64") << key.public_key_b64;
    // The file is the 8-byte key id followed directly by the raw secret key; the sign mode splits
    // it at that same offset. Both are arbitrary bytes, hence binary mode.
    std::ofstream(std::string(argv[2]) + "/secret.key", std::ios::binary)
        << key.key_id << key.secret_key;
    return 0;
  }
  if (mode == "sign" && (argc == 5 || argc == 6)) {
    std::string raw = read_file(std::string(argv[2]) + "/secret.key");
    // The public key stays empty, as sign_for_test reads only the key id and the secret key.
    testing::TestKey key;
    key.key_id = raw.substr(0, 8);
    key.secret_key = raw.substr(8);
    // The presence of a sixth argument selects the legacy form; its text is not looked at.
    std::cout << testing::sign_for_test(key, read_file(argv[3]), argv[4], argc == 6);
    return 0;
  }
  if (mode == "run" && argc == 3) return run(argv[2]);
  std::cerr << "usage: orvane_update_harness keygen <dir> | sign <dir> <file> <comment> [legacy] | "
               "run <config>\n";
  return 2;
}
