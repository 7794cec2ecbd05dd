/*
 * Asks the configured endpoints in order until one yields a usable release description, then
 * compares its version with the running one and picks the package for this target. Some answers
 * end the whole check at once, while others only move it on to the next endpoint. The last
 * recorded error is reported only when no endpoint gave a release.
 */
#include "shell/core/update_check.h"

#include "shell/core/update_endpoint.h"
#include "shell/core/update_release.h"
#include "shell/core/update_semver.h"

namespace orvane_desktop::update {
namespace {

CheckOutcome fail(std::string error) {
  return {CheckOutcome::Kind::Error, std::move(error), std::nullopt};
}

}  // namespace

CheckOutcome check_release(const UpdaterConfig& config, HttpClient& http) {
  auto running = parse_semver(config.current_version);
  if (!running) return fail("the running version is not a semantic version");
  const std::string bundle_type = config.installer_kind.empty() ? "unknown" : config.installer_kind;

  std::optional<ReleaseDescription> release;
  std::string last_error;
  for (const auto& endpoint : config.endpoints) {
    std::string url =
        expand_endpoint(endpoint, running->to_string(), config.target, config.arch, bundle_type);
    // A malformed endpoint ends the check even if later endpoints are good, unlike a failed
    // request.
    if (!is_absolute_url(url)) return fail("the update endpoint is not a valid URL: " + url);
    HttpRequest request{url, {"Accept: application/json"}, config.check_limits};
    Result<HttpResponse> got = http.get(request);
    if (!got.ok()) {
      last_error = got.error();
      continue;
    }
    const HttpResponse& response = got.value();
    // 204 is a final answer: no further endpoint is asked.
    if (response.status == 204) return {CheckOutcome::Kind::NoUpdate, {}, std::nullopt};
    // Leaves last_error as it was, so the final message may stem from an earlier endpoint or be
    // the generic one.
    if (response.status < 200 || response.status > 299) continue;
    auto parsed = parse_release_description(response.body);
    if (auto* not_json = std::get_if<NotJsonError>(&parsed)) return fail(not_json->message);
    if (auto* invalid = std::get_if<InvalidReleaseError>(&parsed)) {
      last_error = invalid->message;
      continue;
    }
    release = std::get<ReleaseDescription>(std::move(parsed));
    break;
  }
  if (!release) return fail(last_error.empty() ? "no valid release was found" : last_error);

  // An equal version is no update either, so the running release is not offered again.
  if (compare_versions(release->version, *running) <= 0)
    return {CheckOutcome::Kind::NoUpdate, {}, std::nullopt};
  // Gets the raw installer kind, which may be empty; "unknown" is used only in endpoint URLs.
  auto package = choose_package(*release, config.target, config.arch, config.installer_kind);
  if (!package) return fail("the release has no package for " + config.target + "-" + config.arch);
  // Announced whatever the package URL's scheme: the download says what it cannot fetch.

  UpdateRecord record;
  record.version = release->version.to_string();
  record.notes = release->notes;
  record.pub_date = release->pub_date;
  record.download_url = package->url;
  record.signature = package->signature;
  record.current_version = running->to_string();
  return {CheckOutcome::Kind::Update, {}, std::move(record)};
}

}  // namespace orvane_desktop::update
