#include "shell/core/update_download_url.h"

#include <cctype>

namespace orvane_desktop::update {

bool is_plain_http_url(std::string_view url) {
  constexpr std::string_view kHttp = "http:";
  if (url.size() < kHttp.size()) return false;
  for (size_t i = 0; i < kHttp.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kHttp[i]) return false;
  return true;
}

}  // namespace orvane_desktop::update
