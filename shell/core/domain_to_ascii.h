// The WHATWG URL Standard's "domain to ASCII" with beStrict false: UTS #46 processing (ICU) with
// the options the standard gives, used by the host parser for every domain that is not plain
// ASCII or that holds an "xn--" label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

// The ASCII form of a domain given as UTF-8 (already percent-decoded), or nullopt on failure:
// a code point the mapping disallows (ill-formed UTF-8 reads as U+FFFD, which it disallows), an
// "xn--" label that does not decode or whose decoded form is not valid, a label that breaks the
// bidi or joiner rules, or an empty result. Hyphen positions and DNS lengths are not checked.
// Forbidden domain code points and IPv4 forms are left to the host parser.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace orvane_desktop
