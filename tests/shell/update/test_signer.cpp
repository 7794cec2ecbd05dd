/*
 * Makes throwaway minisign keys and signature files for tests. make_test_key supplies the key id
 * and secret key that sign_for_test needs, and both wrap their finished text file in a second
 * layer of Base64 through b64. unb64 takes that outer layer off again, so a test can alter a file
 * and rewrap it.
 */
#include "tests/shell/update/test_signer.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace orvane_desktop::testing {

std::string b64(std::string_view bytes) {
    std::vector<char> out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    return std::string(out.data());
}

std::string unb64(std::string_view text) {
    std::vector<unsigned char> out(text.size());
    size_t len = 0;
    // With no ignored characters and no end pointer, a newline or trailing text inside the input
    // makes the decode fail instead of being skipped.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw std::runtime_error("bad Base64 in a test");
    return std::string(reinterpret_cast<char*>(out.data()), len);
}

TestKey make_test_key() {
    // A repeated call returns 1, so only a negative result is a failure and several keys can be
    // made in one process.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], id[8];
    crypto_sign_keypair(pk, sk);
    randombytes_buf(id, sizeof id);
    TestKey key;
    key.key_id.assign(reinterpret_cast<char*>(id), sizeof id);
    key.secret_key.assign(reinterpret_cast<char*>(sk), sizeof sk);
    // Algorithm tag, key id and public key: 2 + 8 + 32 = 42 bytes.
    std::string blob = "Ed" + key.key_id + std::string(reinterpret_cast<char*>(pk), sizeof pk);
    key.public_key_b64 = b64("untrusted comment: minisign public key for tests\n" + b64(blob) + "\n");
    return key;
}

std::string sign_for_test(const TestKey& key, std::string_view data, std::string_view trusted_comment, bool legacy) {
    const auto* sk = reinterpret_cast<const unsigned char*>(key.secret_key.data());
    unsigned char sig[crypto_sign_BYTES];
    if (legacy) {
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    } else {
        // The prehashed form signs the 64-byte BLAKE2b digest, the legacy form the data itself;
        // the tag written below must match the choice.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           nullptr, 0);
        crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
    }
    std::string sig_bytes(reinterpret_cast<char*>(sig), sizeof sig);
    // The global signature covers the 64 raw signature bytes and the comment text, without the
    // "trusted comment: " prefix.
    std::string covered = sig_bytes + std::string(trusted_comment);
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(covered.data()), covered.size(), sk);
    std::string file = "untrusted comment: signature from a test key\n" + b64((legacy ? "Ed" : "ED") + key.key_id + sig_bytes) +
                       "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                       b64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
    return b64(file);
}

}  // namespace orvane_desktop::testing
