#include "shell/core/update_download_url.h"

#include <cctype>
#include <string>

#include "shell/core/update_minisign.h"

namespace orvane_desktop::update {
namespace {

bool has_scheme(std::string_view url, std::string_view scheme_and_colon) {
  if (url.size() < scheme_and_colon.size()) return false;
  for (size_t i = 0; i < scheme_and_colon.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme_and_colon[i]) return false;
  return true;
}

}  // namespace

bool is_plain_http_url(std::string_view url) {
  return has_scheme(url, "http:");
}

Status check_download_url(std::string_view url, std::string_view signature_b64) {
  if (has_scheme(url, "https:")) return {};
  if (!is_plain_http_url(url))
    return Fail("the update download must use https or http: " + std::string(url));
  const auto comment = unverified_trusted_comment(signature_b64);
  if (!comment || !signed_version_field(*comment))
    return Fail(
        "the update package is offered over plain http, but its signature does not name "
        "the version it was signed for; a package is fetched over http only when the "
        "trusted comment of its signature holds a version field: " +
        std::string(url));
  return {};
}

}  // namespace orvane_desktop::update
