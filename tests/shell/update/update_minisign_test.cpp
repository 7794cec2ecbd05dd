/*
 * Checks verify_minisign against signatures made on the spot, and check_signed_version against a
 * table of trusted comments. Two keys are shared by the fixture's tests: one signs and verifies,
 * the other provides a signature from the wrong key. Damaged inputs come from with_line, which
 * swaps a single line of a good signature file, so each refusal can be tied to one cause and its
 * exact error text.
 */
#include <gtest/gtest.h>

#include "shell/core/update_minisign.h"
#include "tests/shell/update/test_signer.h"

using namespace orvane_desktop::update;
using namespace orvane_desktop::testing;

namespace {

class Minisign : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share the two keys and must not change them.
  static void SetUpTestSuite() {
    key_ = new TestKey(make_test_key());
    other_ = new TestKey(make_test_key());
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_;
  }
  static orvane_desktop::Status verify(const std::string& pubkey, const std::string& sig,
                                       const std::string& data, std::string* comment = nullptr) {
    return verify_minisign(pubkey, sig, data, comment);
  }
  static TestKey* key_;
  static TestKey* other_;
  const std::string data_ = "MZ package bytes";
};
TestKey* Minisign::key_ = nullptr;
TestKey* Minisign::other_ = nullptr;

// Rebuilds a signature file with one line replaced, to reach the parser's error paths.
std::string with_line(const std::string& sig_b64, int line, const std::string& replacement) {
  // Lines count from 0: untrusted comment, signature, trusted comment, global signature. The outer
  // Base64 is removed first and put back at the end.
  std::string file = unb64(sig_b64);
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline would be dropped, but sign_for_test ends its file with a newline,
  // so all four lines are kept.
  for (size_t nl; (nl = file.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(file.substr(start, nl - start));
  // at() throws for a line the file does not have, so a wrong index cannot pass unnoticed.
  lines.at(static_cast<size_t>(line)) = replacement;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return b64(out);
}

}  // namespace

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  std::string comment;
  EXPECT_TRUE(verify(key_->public_key_b64,
                     sign_for_test(*key_, data_, "timestamp:1\tversion:0.2.8"), data_, &comment)
                  .ok());
  // The comment comes back without its "trusted comment: " prefix and with the tab intact, the
  // form in which check_signed_version takes it.
  EXPECT_EQ(comment, "timestamp:1\tversion:0.2.8");
  EXPECT_TRUE(
      verify(key_->public_key_b64, sign_for_test(*key_, data_, "version:0.2.8", true), data_).ok());
}

TEST_F(Minisign, RejectsWithMinisignTexts) {
  const std::string good = sign_for_test(*key_, data_, "version:0.2.8");
  EXPECT_EQ(verify(key_->public_key_b64, good, data_ + "x").error(), kMinisignVerificationFailed);
  EXPECT_EQ(
      verify(key_->public_key_b64, sign_for_test(*key_, data_, "version:0.2.8", true), data_ + "x")
          .error(),
      kMinisignVerificationFailed);
  // The two keys have different random ids, and the mismatch has an error of its own, apart from a
  // failed verification.
  EXPECT_EQ(
      verify(key_->public_key_b64, sign_for_test(*other_, data_, "version:0.2.8"), data_).error(),
      kMinisignOtherKey);
  // A trusted comment changed after signing breaks the global signature.
  EXPECT_EQ(
      verify(key_->public_key_b64, with_line(good, 2, "trusted comment: version:9.9.9"), data_)
          .error(),
      kMinisignVerificationFailed);
  // "AAAA" is valid Base64 but decodes to 3 bytes, far short of the 74 a signature line holds.
  EXPECT_EQ(verify(key_->public_key_b64, with_line(good, 1, "AAAA"), data_).error(),
            kMinisignInvalidEncoding);
  // Here the comment's text is unchanged and only the prefix is wrong, so this is an encoding
  // error and not a failed signature.
  EXPECT_EQ(
      verify(key_->public_key_b64, with_line(good, 2, "comment: version:0.2.8"), data_).error(),
      kMinisignInvalidEncoding);
  EXPECT_EQ(verify(key_->public_key_b64, b64("untrusted comment: only\n"), data_).error(),
            kMinisignInvalidEncoding);
  EXPECT_EQ(verify(b64("untrusted comment: x\n"), good, data_).error(), kMinisignInvalidEncoding);
  // 2 + 72 bytes gives the correct length of 74, so the tag is reached. The key id is then
  // "kkkkkkkk", which is not the key's either, so the expected text also pins that the algorithm
  // is judged before the key id.
  std::string unknown_alg = b64("XX" + std::string(72, 'k'));
  EXPECT_EQ(verify(key_->public_key_b64, with_line(good, 1, unknown_alg), data_).error(),
            kMinisignUnsupportedAlgorithm);
}

TEST_F(Minisign, OuterBase64AndUtf8Errors) {
  const std::string good = sign_for_test(*key_, data_, "version:0.2.8");
  // "$" is byte 36 and stands at index 2, counted from 0; the message must name both.
  auto bad_symbol = verify(key_->public_key_b64, "ab$d", data_);
  ASSERT_FALSE(bad_symbol.ok());
  EXPECT_NE(bad_symbol.error().find("Invalid symbol 36, offset 2"), std::string::npos)
      << bad_symbol.error();
  // Three characters without padding are not a whole Base64 group.
  EXPECT_FALSE(verify("abc", good, data_).ok());
  // The Base64 is sound here, but 0xFF and 0xFE never occur in UTF-8, so the failure comes one
  // layer further in. The public key below gets the same bytes and must be named in its own
  // message.
  auto not_utf8 = verify(key_->public_key_b64, b64("\xff\xfe"), data_);
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_NE(not_utf8.error().find("failed to decode signature"), std::string::npos)
      << not_utf8.error();
  auto key_not_utf8 = verify(b64("\xff\xfe"), good, data_);
  ASSERT_FALSE(key_not_utf8.ok());
  EXPECT_NE(key_not_utf8.error().find("failed to decode public key"), std::string::npos)
      << key_not_utf8.error();
}

TEST(SignedVersion, WhenPresentMustNameTheAnnouncedVersionAboveTheRunningOne) {
  struct Case {
    const char* comment;
    const char* announced;
    bool ok;
  };
  // The running version is 0.2.7 throughout. "version:0.2.9" is newer than that yet fails because
  // 0.2.8 was announced, while "version:0.2.7" matches its announcement and fails for not being
  // newer. Build metadata counts as a difference: 0.2.8+1 is not 0.2.8.
  const Case cases[] = {
      {"timestamp:1\tversion:0.2.8", "0.2.8", true},
      {"version:v0.2.8", "0.2.8", true},
      {"version:0.2.8\tversion:0.2.9", "0.2.8", true},  // the first field counts
      {"file:x version:0.2.9", "0.2.8", true},  // fields are split at tabs only: none is here
      {"version:0.2.9", "0.2.8", false},
      {"version:0.2.8+1", "0.2.8", false},
      {"timestamp:1", "0.2.8", true},  // the field is optional in this build
      {"", "0.2.8", true},
      {"version:0.2.7", "0.2.7", false},  // not newer than the running 0.2.7
      {"version:0.2.6", "0.2.6", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_signed_version(c.comment, c.announced, "0.2.7").ok(), c.ok) << c.comment;
  // A leading "v" is ignored when versions are compared, but the message quotes the signed text as
  // it stood.
  EXPECT_EQ(check_signed_version("version:v0.2.9", "0.2.8", "0.2.7").error(),
            "The update was signed for version v0.2.9 but the update endpoint announced version "
            "0.2.8. The endpoint "
            "response may have been tampered with to force installing a different release.");
  // A value that is no semantic version must equal the announced text exactly, "v" included.
  EXPECT_FALSE(check_signed_version("version:v0.2.8-", "0.2.8", "0.2.7").ok());
  EXPECT_EQ(check_signed_version("version:0.2.9", "0.2.8", "0.2.7").error(),
            "The update was signed for version 0.2.9 but the update endpoint announced version "
            "0.2.8. The endpoint "
            "response may have been tampered with to force installing a different release.");
}
