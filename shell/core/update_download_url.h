#pragma once
// How a package URL is fetched. Its signature, which came with the release description from the
// https endpoint, binds the package's bytes, so the hop that delivers them adds nothing to trust:
// https and plain http are fetched alike. An https URL's redirects stay on https; an http URL's
// may use either. Any other scheme is handed to the HTTP client as it is, which refuses it with
// its own text.

#include <string_view>

namespace orvane_desktop::update {

// True for a URL whose scheme is "http" (in any letter case).
bool is_plain_http_url(std::string_view url);

}  // namespace orvane_desktop::update
