#pragma once
// Scripts that tell the page about updates. Every outside text reaches the page as a JSON string
// literal, so no text can break out of the call or turn it into a syntax error.

#include <string>
#include <string_view>

namespace orvane::update {

// A JavaScript string literal for any text (invalid UTF-8 is replaced, U+2028/U+2029 escaped).
std::string js_string(std::string_view text);

// Release notes as the page sees them: backslashes, apostrophes and line feeds become blanks.
std::string blank_notes(std::string_view notes);
// Error texts as the page sees them: apostrophes become blanks.
std::string blank_error(std::string_view error);

std::string update_available_script(std::string_view version, std::string_view notes);
std::string download_progress_script();
std::string install_progress_script();
std::string install_failed_script(std::string_view error);

}  // namespace orvane::update
