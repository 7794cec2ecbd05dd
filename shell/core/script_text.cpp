/*
 * Builds JavaScript source around outside text. The text is decoded one code point at a time and
 * copied, escaped or replaced, and the start-error script passes its whole message through that
 * same quoting.
 */
#include "shell/core/script_text.h"

#include <cstdio>

#include "shell/core/utf8_text.h"

namespace orvane_desktop {

std::string js_string_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const auto c = decode_utf8_at(text, pos);
        if (!c) {
            // Steps past one byte before trying again, so a bad byte cannot stall the loop or
            // swallow the valid text after it.
            ++pos;
            out += "\\ufffd";
            continue;
        }
        switch (*c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (*c < 0x20 || *c == 0x7F || *c == 0x2028 || *c == 0x2029) {
                    // Seven characters and the terminator fit: no code point above U+2029 gets
                    // here, so four hex digits are enough.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(*c));
                    out += buf;
                } else {
                    // Copies the original bytes of the code point, from start to where decoding
                    // left pos.
                    out.append(text.substr(start, pos - start));
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string agent_start_error_script(std::string_view error_text) {
    std::string message = "Could not start the local agent: ";
    for (char c : error_text) message.push_back(c == '\'' ? ' ' : c);
    return "document.getElementById('m').textContent = " + js_string_literal(message) + ";";
}

}  // namespace orvane_desktop
