#pragma once
// Throwaway minisign keys and signatures for tests; made fresh per run, never stored.

#include <string>
#include <string_view>

namespace orvane_desktop::testing {

struct TestKey {
    std::string public_key_b64;  // Base64 of the public key file, as the configuration holds it
    std::string secret_key;      // raw libsodium secret key
    std::string key_id;          // 8 bytes
};

TestKey make_test_key();

// Base64 of a minisign signature file; prehashed ("ED") unless legacy ("Ed").
std::string sign_for_test(const TestKey& key, std::string_view data, std::string_view trusted_comment,
                          bool legacy = false);

std::string b64(std::string_view bytes);
std::string unb64(std::string_view text);

}  // namespace orvane_desktop::testing
