#include "shell/core/update_service.h"

#include "shell/core/update_check.h"
#include "shell/core/update_http.h"
#include "shell/core/update_minisign.h"
#include "shell/core/update_package.h"
#include "shell/core/update_scripts.h"

namespace orvane_desktop::update {

void check_for_update(const UpdaterConfig& config, HttpClient& http, PendingAccess& pending,
                      const ShellHooks& hooks) {
  CheckOutcome outcome = check_release(config, http);
  if (outcome.kind != CheckOutcome::Kind::Update || !outcome.record) return;
  std::string script =
      update_available_script(outcome.record->version, outcome.record->notes.value_or(""));
  pending.replace(std::move(*outcome.record));
  hooks.eval_in_main(script);  // after the lock is released
}

UpdateInstaller::UpdateInstaller(UpdaterConfig config, HttpClient& http,
                                 InstallerLauncher& launcher, PendingAccess& pending,
                                 ShellHooks hooks, std::vector<std::string> launch_args)
    : config_(std::move(config)),
      http_(http),
      launcher_(launcher),
      pending_(pending),
      hooks_(std::move(hooks)),
      launch_args_(std::move(launch_args)) {}

UpdateInstaller::~UpdateInstaller() {
  wait_idle();
}

bool UpdateInstaller::request_install() {
  if (busy_.exchange(true)) return false;
  std::lock_guard lock(thread_mutex_);
  if (worker_.joinable()) worker_.join();  // a finished earlier install
  worker_ = std::thread([this] {
    run_install();
    busy_ = false;
  });
  return true;
}

void UpdateInstaller::install_update() {
  if (busy_.exchange(true)) return;
  run_install();
  busy_ = false;
}

void UpdateInstaller::wait_idle() {
  std::lock_guard lock(thread_mutex_);
  if (worker_.joinable()) worker_.join();
}

Result<std::string> UpdateInstaller::download(const UpdateRecord& record) {
  // The signature, which came with the release description from the https endpoint, binds the
  // package's bytes, so the hops that deliver them add nothing to trust: the URL and its
  // redirects may use http or https alike. Any other scheme is left to the client, which refuses
  // it with its own text.
  HttpRequest request{record.download_url,
                      {"Accept: application/octet-stream"},
                      config_.download_limits,
                      /*allow_http=*/true};
  Result<HttpResponse> got = http_.get(request);
  if (!got.ok()) return Fail(got.error());
  HttpResponse& response = got.value();
  if (response.status < 200 || response.status > 299)
    return Fail("`Download request failed with status: " + std::to_string(response.status) + " " +
                reason_phrase(response.status) + "`");
  Status verified = verify_package(config_.public_key, record.signature, response.body,
                                   record.version, record.current_version);
  if (!verified.ok()) return Fail(verified.error());
  return std::move(response.body);
}

void UpdateInstaller::fail_download(UpdateRecord record, const std::string& error) {
  pending_.restore(std::move(record));
  hooks_.eval_in_main(install_failed_script(error));
}

void UpdateInstaller::fail_install(const std::string& error, bool agent_stopped) {
  // The page that asked hears of the failure first. With the agent stopped, that page is gone
  // once the agent is back, so the page it shows then hears it too.
  const std::string script = install_failed_script(error);
  hooks_.eval_in_main(script);
  if (agent_stopped && hooks_.restart_agent) hooks_.restart_agent(script);
}

void UpdateInstaller::run_install() {
  std::optional<UpdateRecord> record = pending_.take();
  if (!record) return;
  hooks_.eval_in_main(download_progress_script());

  Result<std::string> downloaded = download(*record);
  if (!downloaded.ok()) return fail_download(std::move(*record), downloaded.error());
  std::string package = std::move(downloaded.value());

  // The install checks the bytes it writes once more, on its own, so that no path from the
  // download to the disk can skip the signature.
  if (Status verified = verify_package(config_.public_key, record->signature, package,
                                       record->version, record->current_version);
      !verified.ok())
    return fail_download(std::move(*record), verified.error());
  // Everything that can fail on disk happens while the agent still runs.
  Result<PreparedInstaller> prepared =
      prepare_installer(package, config_.app_name, record->version, config_.temp_root,
                        config_.download_limits.max_body_bytes * 4);
  package.clear();
  package.shrink_to_fit();
  // From here on the record is not put back: the next check that finds the update fills
  // `Pending` again.
  if (!prepared.ok()) return fail_install(prepared.error(), false);

  hooks_.eval_in_main(install_progress_script());
  hooks_.stop_agent();
  LaunchRequest launch{prepared.value().kind, prepared.value().path, config_.install_mode,
                       launch_args_, config_.installer_args};
  if (Status launched = launcher_.launch(launch); !launched.ok()) {
    remove_installer_file(prepared.value());
    return fail_install(launched.error(), true);
  }
  hooks_.exit_process(0);
}

}  // namespace orvane_desktop::update
