// Minisign public keys and signatures, as the updater verifies a package. The input is
// <key> NUL <signature> NUL <package>; the key and the signature are tried as the Base64 the
// configuration and the server give, and as the text of the files inside that Base64. The
// signature part is also used as the trusted comment of a signature made here over the package:
// that one verifies exactly when the comment is UTF-8 that fits on its line, and the signed
// version then decides alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/core/update_minisign.h"
#include "shell/core/utf8_text.h"
#include "tests/shell/update/test_signer.h"

namespace {

using namespace orvane_desktop::update;
using orvane_desktop::testing::b64;

std::string_view Take(std::string_view& rest) {
  const size_t nul = rest.find('\0');
  const std::string_view part = rest.substr(0, nul);
  rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  return part;
}

const orvane_desktop::testing::TestKey& Key() {
  static const auto key = orvane_desktop::testing::make_test_key();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view key = Take(rest);
  const std::string_view signature = Take(rest);
  const std::string_view package = rest;
  const std::string key_b64 = b64(key), signature_b64 = b64(signature);

  std::string comment;
  (void)verify_minisign(key, signature, package, &comment);
  (void)verify_minisign(key_b64, signature_b64, package, &comment);
  (void)verify_package(Key().public_key_b64, signature_b64, package, "1.0.0", "0.2.7");
  signed_version_field(signature);
  (void)check_signed_version(signature, "1.0.0", "0.2.7");

  if (signature.find_first_of("\r\n") != std::string_view::npos) return 0;
  if (!orvane_desktop::is_valid_utf8(signature)) return 0;
  for (bool legacy : {false, true}) {
    const std::string made =
        orvane_desktop::testing::sign_for_test(Key(), package, signature, legacy);
    comment.clear();
    if (!verify_minisign(Key().public_key_b64, made, package, &comment).ok()) std::abort();
    if (comment != signature) std::abort();
    const std::string announced = signed_version_field(signature).value_or("1.0.0");
    const bool version_ok = check_signed_version(signature, announced, "0.2.7").ok();
    if (verify_package(Key().public_key_b64, made, package, announced, "0.2.7").ok() != version_ok)
      std::abort();
    const std::string other = std::string(package) + "x";
    if (verify_minisign(Key().public_key_b64, made, other, nullptr).ok()) std::abort();
  }
  return 0;
}
