/*
 * Decodes UTF-8 strictly, one character at a time, and builds validation and white-space trimming
 * on that. decode_utf8_at moves the caller's position only on success, so a caller that wants to
 * go past a bad byte must step over it itself, as trim_unicode_white_space does.
 */
#include "shell/core/utf8_text.h"

#include <vector>

namespace orvane_desktop {

std::optional<char32_t> decode_utf8_at(std::string_view text, size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    size_t len = 0;
    char32_t value = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest value that needs this length. The bytes C0 AF decode to 0x2F, below
        // 0x80, and are refused as overlong.
        len = 2, value = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, value = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, value = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + len > text.size()) return std::nullopt;
    for (size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each following byte adds six bits: C3 BC gives 3 * 64 + 60 = 0xFC, "ü".
        value = (value << 6) | (b & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += len;
    return value;
}

bool is_valid_utf8(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        if (!decode_utf8_at(text, pos)) return false;
    }
    return true;
}

// U+200B and U+FEFF are not in the set, so trimming keeps them.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // text.size() means no content has been found yet.
    size_t first = text.size();
    size_t last = 0;  // one past the last non-space character
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const auto c = decode_utf8_at(text, pos);
        if (!c) {
            ++pos;  // not expected on valid input; keep the byte as content
            if (first == text.size()) first = start;
            last = pos;
            continue;
        }
        if (!is_unicode_white_space(*c)) {
            if (first == text.size()) first = start;
            last = pos;
        }
    }
    if (first == text.size()) return {};
    // The result points into the caller's text and lives no longer than it does.
    return text.substr(first, last - first);
}

}  // namespace orvane_desktop
