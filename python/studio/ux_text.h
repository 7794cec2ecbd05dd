// Text fields of the ux types. They take a str, or bytes; what they keep is read back as a str, so
// bytes that are not UTF-8 are refused when they are set, not when they are read.
#pragma once

#include <string_view>

namespace kinevo::python::studio {

// Throws ValueError "<field> must be UTF-8 text: byte 0x<hex> at position <n> is not UTF-8" for
// the first byte of `text` that does not decode. Needs the interpreter lock.
void RequireUtf8Text(std::string_view text, const char* field);

}  // namespace kinevo::python::studio
