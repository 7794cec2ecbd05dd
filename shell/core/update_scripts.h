#pragma once
// Scripts that tell the page about updates. Outside texts go into single-quoted string literals
// after the blanking the page expects; whatever could still end the literal early (a backslash, a
// line break) is escaped, so no text can break out of the call or turn it into a syntax error.

#include <string>
#include <string_view>

namespace orvane_desktop::update {

// A single-quoted JavaScript string literal for any text: "\", "'", CR, LF, U+2028 and U+2029 are
// escaped, invalid UTF-8 becomes U+FFFD, everything else passes as it is.
std::string js_string(std::string_view text);

// Release notes as the page sees them: backslashes, apostrophes and line feeds become blanks.
std::string blank_notes(std::string_view notes);
// Error texts as the page sees them: apostrophes become blanks.
std::string blank_error(std::string_view error);

std::string update_available_script(std::string_view version, std::string_view notes);
std::string download_progress_script();
std::string install_progress_script();
std::string install_failed_script(std::string_view error);

}  // namespace orvane_desktop::update
