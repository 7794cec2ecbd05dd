/*
 * Builds the JavaScript calls that report update progress and results to the page. Each public
 * builder first blanks its outside text where the page expects that, then passes it through
 * js_string, which validates UTF-8 and escapes what could end the literal. The finished text is
 * returned; nothing is evaluated here.
 */
#include "shell/core/update_scripts.h"

#include <algorithm>

namespace orvane_desktop::update {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::string blank(std::string_view text, std::string_view chars) {
    std::string out(text);
    // Replacing single bytes cannot damage UTF-8, since ASCII values never occur inside a
    // multi-byte sequence.
    std::replace_if(out.begin(), out.end(), [&](char c) { return chars.find(c) != std::string_view::npos; }, ' ');
    return out;
}

// Length of the well-formed UTF-8 sequence at text[pos], or 0 when it is malformed, overlong or a
// surrogate.
size_t utf8_sequence_length(std::string_view text, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(pos);
    if (c < 0x80) return 1;
    size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || pos + n > text.size()) return 0;
    // Drops the length bits of the lead byte. For E2 80 A6 this leaves 2, and the loop makes it
    // 0x80, then 0x2026.
    char32_t cp = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(pos + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(pos + k) & 0x3F);
    }
    static const char32_t min_for_length[] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum per length catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 a
    // two-byte sequence must reach.
    if (cp < min_for_length[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string progress_script(std::string_view text) {
    // The && test makes the script do nothing on a page that has not defined the handler.
    return "window.__orvaneUpdateProgress && window.__orvaneUpdateProgress(" + js_string(text) + ");";
}

}  // namespace

std::string js_string(std::string_view text) {
    std::string out = "'";
    for (size_t pos = 0; pos < text.size();) {
        size_t n = utf8_sequence_length(text, pos);
        if (n == 0) {
            out += kReplacement;
            // Advances one byte only, so decoding picks up again at the next valid character; C0
            // AF yields two replacement characters.
            ++pos;
            continue;
        }
        std::string_view seq = text.substr(pos, n);
        pos += n;
        if (seq == "\\") out += "\\\\";
        else if (seq == "'") out += "\\'";
        else if (seq == "\n") out += "\\n";
        else if (seq == "\r") out += "\\r";
        else if (seq == "\xE2\x80\xA8") out += "\\u2028";
        else if (seq == "\xE2\x80\xA9") out += "\\u2029";
        else out += seq;
    }
    return out + "'";
}

// Carriage returns are left in place here and reach js_string, which escapes them.
std::string blank_notes(std::string_view notes) { return blank(notes, "\\'\n"); }
std::string blank_error(std::string_view error) { return blank(error, "'"); }

std::string update_available_script(std::string_view version, std::string_view notes) {
    return "window.__orvaneUpdate && window.__orvaneUpdate(" + js_string(version) + ", " +
           js_string(blank_notes(notes)) + ");";
}

std::string download_progress_script() { return progress_script("Downloading the update\xE2\x80\xA6"); }

std::string install_progress_script() { return progress_script("Installing; Orvane restarts by itself\xE2\x80\xA6"); }

std::string install_failed_script(std::string_view error) {
    return "window.__orvaneUpdateFailed && window.__orvaneUpdateFailed(" + js_string(blank_error(error)) + ");";
}

}  // namespace orvane_desktop::update
