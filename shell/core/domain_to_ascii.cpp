#include "shell/core/domain_to_ascii.h"

#include <climits>
#include <memory>
#include <vector>

#include <unicode/uidna.h>
#include <unicode/ustring.h>

namespace orvane_desktop {

namespace {

// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength are off (ICU checks the last only when
// asked, and reports the hyphen and length findings as errors that are ignored below);
// CheckBidi and CheckJoiners are on; both directions are nontransitional.
constexpr uint32_t kUts46Options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE;

// The findings of the checks that the options above turn off.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Opened once; ICU's UTS #46 object is immutable and may be used from any thread.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(kUts46Options, &status);
    if (U_FAILURE(status)) {
      if (opened) uidna_close(opened);
      opened = nullptr;
    }
    return std::unique_ptr<UIDNA, IdnaCloser>(opened);
  }();
  return idna.get();
}

// UTF-8 to UTF-16; nullopt when the bytes are not well-formed UTF-8 (each ill-formed sequence
// would decode to U+FFFD, which the mapping disallows) or too long for ICU's lengths.
std::optional<std::u16string> utf16_of(std::string_view utf8) {
  if (utf8.size() > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<int32_t>(utf8.size());
  // UTF-16 never takes more code units than UTF-8 takes bytes.
  std::u16string out(utf8.size(), u'\0');
  int32_t written = 0;
  int32_t substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, &written, utf8.data(), length, 0xFFFD, &substitutions,
                       &status);
  if (U_FAILURE(status) || substitutions != 0) return std::nullopt;
  out.resize(static_cast<size_t>(written));
  return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view utf8_domain) {
  const UIDNA* idna = uts46();
  if (!idna) return std::nullopt;
  const auto domain = utf16_of(utf8_domain);
  if (!domain) return std::nullopt;
  const auto length = static_cast<int32_t>(domain->size());
  // The mapping may lengthen a domain; ICU reports the length it needs when the first guess is
  // short.
  constexpr int32_t kSlack = 64;
  if (length > INT32_MAX - kSlack) return std::nullopt;
  std::vector<UChar> out(static_cast<size_t>(length + kSlack));
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed = uidna_nameToASCII(idna, domain->data(), length, out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && needed > 0) {
      out.assign(static_cast<size_t>(needed), 0);
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    if (needed <= 0) return std::nullopt;  // the standard refuses an empty result
    std::string ascii;
    ascii.reserve(static_cast<size_t>(needed));
    for (int32_t i = 0; i < needed; ++i) {
      if (out[static_cast<size_t>(i)] > 0x7F) return std::nullopt;
      ascii += static_cast<char>(out[static_cast<size_t>(i)]);
    }
    return ascii;
  }
  return std::nullopt;
}

}  // namespace orvane_desktop
