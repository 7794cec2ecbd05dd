#pragma once
// Texts put into page scripts. Every outside text goes in as a JSON-encoded string literal, never
// pasted between quotes, so no text can end the literal or break the script.

#include <string>
#include <string_view>

namespace orvane_desktop {

// A double-quoted JavaScript string literal of the text: quotes, backslashes, control characters,
// DEL, U+2028 and U+2029 are escaped; bytes that are not UTF-8 become U+FFFD.
std::string js_string_literal(std::string_view text);

// The script that shows the agent's start error in the splash page's status element "m".
// Apostrophes in the error become blanks, as the page has always shown them.
std::string agent_start_error_script(std::string_view error_text);

}  // namespace orvane_desktop
