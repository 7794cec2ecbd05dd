#pragma once
// Which package URLs the updater fetches. https always. Plain http only when the signature's
// trusted comment names the signed version: the install then requires that version to be the
// announced one and newer than the running one, so whoever sits on the connection cannot replay
// an older validly signed package. Without a signed version, http is refused already at the
// check, so the page is never offered an update that cannot install.

#include <string_view>

#include "shell/core/result.h"

namespace orvane_desktop::update {

// True for a URL whose scheme is "http" (in any letter case).
bool is_plain_http_url(std::string_view url);

// Success when the package may be fetched from `url`; otherwise the text that says why not.
Status check_download_url(std::string_view url, std::string_view signature_b64);

}  // namespace orvane_desktop::update
