#pragma once
// Fills the updater's endpoint template with this build's values.

#include <string>
#include <string_view>

namespace orvane_desktop::update {

// "+", control bytes, DEL and every byte at or above 0x80 become "%XX" (upper-case hex).
std::string percent_encode_version(std::string_view version);

// Replaces the percent-encoded forms ("%7B%7Bname%7D%7D") first, then the plain "{{name}}" forms,
// for current_version (percent-encoded), target, arch and bundle_type.
std::string expand_endpoint(std::string_view url_template, std::string_view current_version,
                            std::string_view target, std::string_view arch,
                            std::string_view bundle_type);

}  // namespace orvane_desktop::update
