#pragma once
// Verification of update packages: minisign signatures (Ed25519, plain "Ed" and BLAKE2b-512
// prehashed "ED") against the configured public key, and the version the signer put in the
// trusted comment.

#include <optional>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace orvane_desktop::update {

inline constexpr const char* kMinisignInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr const char* kMinisignUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr const char* kMinisignOtherKey =
    "The signature was created with a different key than the one provided";
inline constexpr const char* kMinisignVerificationFailed = "The signature verification failed";

// Both texts are Base64 of the minisign files (public key file, signature file). On success the
// trusted comment is returned in *trusted_comment; on failure the error text.
Status verify_minisign(std::string_view public_key_b64, std::string_view signature_b64,
                       std::string_view data, std::string* trusted_comment);

// The value of the first tab-separated field of the trusted comment that begins "version:".
std::optional<std::string> signed_version_field(std::string_view trusted_comment);

// A signed version, when the trusted comment holds one, must name the announced version and rank
// above the running one; otherwise the error text. A comment without one passes.
Status check_signed_version(std::string_view trusted_comment, std::string_view announced_version,
                            std::string_view running_version);

// Signature and signed version together, as the download and the install both run them.
Status verify_package(std::string_view public_key_b64, std::string_view signature_b64,
                      std::string_view data, std::string_view announced_version,
                      std::string_view running_version);

}  // namespace orvane_desktop::update
