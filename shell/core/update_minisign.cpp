/*
 * Checks that a package was signed by the configured key and that the version the signer recorded
 * fits the announced one. Both key and signature arrive as Base64 of a whole minisign text file,
 * so each is decoded twice: the outer text first, then the Base64 lines inside it. verify_minisign
 * then checks the signature over the data and the global signature over the trusted comment. Only
 * after both hold does verify_package let check_signed_version read a version from that comment.
 * Each step stops at the first failure and returns its text.
 */
#include "shell/core/update_minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

#include "shell/core/update_semver.h"

namespace orvane_desktop::update {
namespace {

constexpr size_t kKeyIdBytes = 8;
// Two algorithm letters, the key id, then the 32-byte Ed25519 key: 2 + 8 + 32 = 42.
constexpr size_t kPublicKeyBlob = 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES;  // 42
// The same layout with a 64-byte signature in place of the key: 2 + 8 + 64 = 74.
constexpr size_t kSignatureBlob = 2 + kKeyIdBytes + crypto_sign_BYTES;           // 74
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// libsodium must be initialised before use; the local static runs that once, even when several
// threads arrive together.
void sodium_ready() {
  static const int ok = sodium_init();
  (void)ok;
}

// Decodes standard Base64 with padding. On failure names the problem like a Base64 decoder does.
std::optional<std::vector<unsigned char>> decode_b64(std::string_view text, std::string* error) {
  // Rounded up so that it holds the output for input of any length: 56 characters give 45 bytes of
  // room for the 42 of a key blob. The resize below trims the rest.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  // No characters are ignored, so a space or newline in the text is an error. Because end is
  // passed, libsodium reports where it stopped instead of failing on leftover text, and the
  // comparison with the text's end rejects such leftovers.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) == 0 &&
      end == text.data() + text.size()) {
    out.resize(len);
    return out;
  }
  if (error) {
    // The stopping point selects the message: "AB*D" stops at the star and gives "Invalid symbol
    // 42, offset 2.".
    size_t offset = end ? static_cast<size_t>(end - text.data()) : 0;
    if (offset < text.size() && text[offset] != '=')
      *error = "Invalid symbol " + std::to_string(static_cast<unsigned char>(text[offset])) +
               ", offset " + std::to_string(offset) + ".";
    else if (text.size() % 4 != 0)
      *error = "Invalid input length.";
    else
      *error = "Invalid padding";
  }
  return std::nullopt;
}

// Strict check: overlong forms, surrogates, values above U+10FFFF and sequences cut off at the end
// are all refused. Empty input passes.
bool is_utf8(const std::vector<unsigned char>& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = bytes[i];
    // n is the number of continuation bytes the lead byte calls for; 9 marks a byte that cannot
    // start a sequence.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9 || (n == 1 && c < 0xC2) || i + n >= bytes.size()) return false;
    // Keeps the payload bits of the lead byte. For E2 82 AC, n is 2 and the mask 0x0F leaves 2;
    // the loop then makes 0x82 and 0x20AC.
    uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (size_t k = 1; k <= n; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    // A two-byte overlong form was already refused by its lead byte, below 0xC2, so only the
    // longer forms need a test on the value.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Accepts LF and CRLF endings. Empty lines inside the text are kept, so line positions hold, while
// a final newline adds no extra line. The views point into text and must not outlive it.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Outer layer: Base64 text that must decode to UTF-8 text of a minisign file.
Result<std::string> decode_minisign_file(std::string_view b64, const char* what) {
  std::string b64_error;
  auto bytes = decode_b64(b64, &b64_error);
  if (!bytes) return Fail(b64_error);
  // Text that is valid Base64 but decodes to raw bytes, such as a bare key instead of the key
  // file, can end here with a message saying what was expected.
  if (!is_utf8(*bytes)) {
    return Fail(std::string("failed to decode ") + what + " " + std::string(b64) +
                ": it should be valid Base64 and must be the content of the " + what +
                " file that the packaging tool produces");
  }
  return std::string(bytes->begin(), bytes->end());
}

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

struct Signature {
  // True for "ED", where sig covers the BLAKE2b-512 digest of the data; false for "Ed", where it
  // covers the data itself.
  bool prehashed;
  std::array<unsigned char, kKeyIdBytes> key_id;
  std::array<unsigned char, crypto_sign_BYTES> sig;
  std::string trusted_comment;
  // Made with the same key over sig followed by the trusted comment, which ties the comment to
  // this one signature.
  std::array<unsigned char, crypto_sign_BYTES> global_sig;
};

std::optional<PublicKey> parse_public_key(std::string_view text, std::string* error) {
  auto lines = split_lines(text);
  std::optional<std::vector<unsigned char>> blob;
  // The first line is a free comment that no signature covers, so it is skipped unread; the key is
  // on the second.
  if (lines.size() >= 2) blob = decode_b64(lines[1], nullptr);
  // The exact length is settled here, so the indexing and copying below stay inside the blob.
  if (!blob || blob->size() != kPublicKeyBlob) {
    *error = kMinisignInvalidEncoding;
    return std::nullopt;
  }
  if ((*blob)[0] != 'E' || (*blob)[1] != 'd') {
    *error = kMinisignUnsupportedAlgorithm;
    return std::nullopt;
  }
  PublicKey pk;
  std::copy_n(blob->begin() + 2, kKeyIdBytes, pk.key_id.begin());
  std::copy_n(blob->begin() + 2 + kKeyIdBytes, pk.key.size(), pk.key.begin());
  return pk;
}

std::optional<Signature> parse_signature(std::string_view text, std::string* error) {
  // The error is set to the encoding text in advance, so the early returns need not name it. An
  // unknown algorithm replaces it and success clears it.
  auto lines = split_lines(text);
  *error = kMinisignInvalidEncoding;
  // Expected are a free comment, the signature, the trusted comment and the global signature.
  // Lines after the fourth are ignored.
  if (lines.size() < 4) return std::nullopt;
  auto blob = decode_b64(lines[1], nullptr);
  if (!blob || blob->size() != kSignatureBlob) return std::nullopt;
  // substr clips at the line's end, so a line shorter than the prefix just compares unequal.
  if (lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix) return std::nullopt;
  auto global = decode_b64(lines[3], nullptr);
  if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
  Signature sig;
  if ((*blob)[0] == 'E' && (*blob)[1] == 'd') {
    sig.prehashed = false;
  } else if ((*blob)[0] == 'E' && (*blob)[1] == 'D') {
    sig.prehashed = true;
  } else {
    *error = kMinisignUnsupportedAlgorithm;
    return std::nullopt;
  }
  std::copy_n(blob->begin() + 2, kKeyIdBytes, sig.key_id.begin());
  std::copy_n(blob->begin() + 2 + kKeyIdBytes, sig.sig.size(), sig.sig.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global->begin(), global->end(), sig.global_sig.begin());
  error->clear();
  return sig;
}

}  // namespace

Status verify_minisign(std::string_view public_key_b64, std::string_view signature_b64,
                       std::string_view data, std::string* trusted_comment) {
  sodium_ready();
  std::string error;
  Result<std::string> key_text = decode_minisign_file(public_key_b64, "public key");
  if (!key_text.ok()) return Fail(key_text.error());
  auto key = parse_public_key(key_text.value(), &error);
  if (!key) return Fail(error);
  Result<std::string> sig_text = decode_minisign_file(signature_b64, "signature");
  if (!sig_text.ok()) return Fail(sig_text.error());
  auto sig = parse_signature(sig_text.value(), &error);
  if (!sig) return Fail(error);
  // The id only gives a mismatched key its own message; whether the package is accepted rests on
  // the signature checks below.
  if (sig->key_id != key->key_id) return Fail(kMinisignOtherKey);

  bool ok;
  if (sig->prehashed) {
    // 64 bytes, the BLAKE2b-512 length that prehashed signatures use. Both calls below take sizeof
    // digest, so the array's size decides what is verified.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(sig->sig.data(), digest, sizeof digest, key->key.data()) == 0;
  } else {
    ok = crypto_sign_verify_detached(sig->sig.data(),
                                     reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key->key.data()) == 0;
  }
  if (!ok) return Fail(kMinisignVerificationFailed);

  // The global signature covers the signature and the trusted comment together.
  std::string covered(reinterpret_cast<const char*>(sig->sig.data()), sig->sig.size());
  covered += sig->trusted_comment;
  if (crypto_sign_verify_detached(sig->global_sig.data(),
                                  reinterpret_cast<const unsigned char*>(covered.data()),
                                  covered.size(), key->key.data()) != 0)
    return Fail(kMinisignVerificationFailed);
  // Written only after both signatures hold, so a caller never receives a comment the key did not
  // sign. A null pointer means the caller does not want it.
  if (trusted_comment) *trusted_comment = sig->trusted_comment;
  return {};
}

// "timestamp:1\tfile:a.zip\tversion:1.2.0" gives "1.2.0". The word must begin a field, so
// "myversion:2" does not count.
std::optional<std::string> signed_version_field(std::string_view comment) {
  while (true) {
    size_t tab = comment.find('\t');
    std::string_view field = comment.substr(0, tab);
    if (field.substr(0, 8) == "version:") return std::string(field.substr(8));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

Status check_signed_version(std::string_view trusted_comment, std::string_view announced_version,
                            std::string_view running_version) {
  auto field = signed_version_field(trusted_comment);
  // Signing the version is optional in this build (requireSignedVersion is off). Records come only
  // from update checks, which keep announced versions above the running one.
  if (!field) return {};
  auto signed_ver = parse_announced_version(*field);
  auto announced = parse_announced_version(announced_version);
  // Parsed versions are compared as versions, so spelling may differ where same_version allows it.
  // If either does not parse, the texts must be identical.
  bool match =
      signed_ver && announced ? same_version(*signed_ver, *announced) : *field == announced_version;
  if (!match)
    return Fail("The update was signed for version " + *field +
                " but the update endpoint announced version " + std::string(announced_version) +
                ". The endpoint response may have been tampered with to force installing a "
                "different release.");
  // A validly signed older package must not be passed off as an update (rollback).
  auto running = parse_announced_version(running_version);
  // Stricter than the match above: a signed version that does not parse is refused even if its
  // text matched, and so is one equal to the running version.
  if (!signed_ver || !running || compare_versions(*signed_ver, *running) <= 0)
    return Fail("The update was signed for version " + *field +
                ", which is not newer than the running version " + std::string(running_version) +
                ".");
  return {};
}

Status verify_package(std::string_view public_key_b64, std::string_view signature_b64,
                      std::string_view data, std::string_view announced_version,
                      std::string_view running_version) {
  std::string comment;
  // The signature comes first because the version check relies on a comment that has been
  // verified.
  if (Status verified = verify_minisign(public_key_b64, signature_b64, data, &comment);
      !verified.ok())
    return verified;
  return check_signed_version(comment, announced_version, running_version);
}

}  // namespace orvane_desktop::update
