#pragma once
// Small UTF-8 helpers: strict decoding, validity and the Unicode White_Space set.

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

// Decodes one scalar value at text[pos] and advances pos; nullopt (pos unchanged) on a malformed,
// overlong or surrogate sequence.
std::optional<char32_t> decode_utf8_at(std::string_view text, size_t& pos);

bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Trims White_Space from both ends of valid UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orvane_desktop
