/*
 * Pins the run coding of word lists in both directions. Each row of the first table gives a
 * record, the base it is coded against and the exact payload; the test encodes, compares the
 * bytes, then decodes back to the record. The second table feeds malformed payloads to the decoder
 * alone and expects WireFormatError. Expected payloads are put together by the small builders
 * here, so they do not depend on the encoder under test.
 */
#include "studio/web/run_coding.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "studio/web/byte_order.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

using Bytes = std::vector<uint8_t>;

// A record made of the given 8-byte words.
Bytes Words(std::initializer_list<uint64_t> words) {
  Bytes out(words.size() * 8);
  size_t i = 0;
  for (uint64_t w : words) wire::PutU64(&out[8 * i++], w);
  return out;
}

// One run: its skip, its copy count and the copied words.
Bytes Run(uint32_t skip, std::initializer_list<uint64_t> copied) {
  // Both counts are in words, not bytes: Run(1, {9}) is an 8-byte header plus one 8-byte word, 16
  // bytes in all.
  Bytes out(8);
  wire::PutU32(&out[0], skip);
  wire::PutU32(&out[4], static_cast<uint32_t>(copied.size()));
  const Bytes words = Words(copied);
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct CodingCase {
  const char* name;
  Bytes current;
  Bytes base;
  Bytes payload;

  friend void PrintTo(const CodingCase& c, std::ostream* os) { *os << c.name; }
};

class RunCodingTest : public testing::TestWithParam<CodingCase> {};

TEST_P(RunCodingTest, EncodesExactlyAndDecodesBack) {
  const CodingCase& c = GetParam();
  Bytes payload;
  AppendRunCoding(c.current, c.base, payload);
  EXPECT_EQ(payload, c.payload);
  // The raw length is passed in bytes next to the payload, and a payload that decodes to another
  // length is refused.
  EXPECT_EQ(DecodeRunCoding(payload, c.base, c.current.size()), c.current);
}

// In two_changes, word 1 is skipped, 8 copied, 3 skipped, 9 copied, and the equal last word 5
// still needs a closing run with no copies to reach the full length. A shrunk record just stops
// early in the base, and words past the end of the base count as changed.
INSTANTIATE_TEST_SUITE_P(
    Lists, RunCodingTest,
    testing::Values(
        CodingCase{"unchanged", Words({1, 2, 3}), Words({1, 2, 3}), Run(3, {})},
        CodingCase{"new", Words({1, 2, 3}), {}, Run(0, {1, 2, 3})},
        CodingCase{"empty", {}, Words({1, 2}), {}}, CodingCase{"empty_without_base", {}, {}, {}},
        CodingCase{"grown", Words({1, 2, 3, 4}), Words({1, 2}), Run(2, {3, 4})},
        CodingCase{"grown_and_changed", Words({1, 9, 3, 4, 5}), Words({1, 2, 3}),
                   Concat({Run(1, {9}), Run(1, {4, 5})})},
        CodingCase{"grown_changed_to_the_end", Words({7, 8, 9}), Words({1, 2}), Run(0, {7, 8, 9})},
        CodingCase{"shrunk", Words({1, 2}), Words({1, 2, 3, 4}), Run(2, {})},
        CodingCase{"shrunk_and_changed", Words({1, 9}), Words({1, 2, 3, 4}), Run(1, {9})},
        CodingCase{"equal_tail", Words({9, 2, 3}), Words({1, 2, 3}),
                   Concat({Run(0, {9}), Run(2, {})})},
        CodingCase{"two_changes", Words({1, 8, 3, 9, 5}), Words({1, 2, 3, 4, 5}),
                   Concat({Run(1, {8}), Run(1, {9}), Run(1, {})})}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadPayloadCase {
  const char* name;
  Bytes payload;
  Bytes base;
  size_t raw_length;

  friend void PrintTo(const BadPayloadCase& c, std::ostream* os) { *os << c.name; }
};

class RunDecodingBoundsTest : public testing::TestWithParam<BadPayloadCase> {};

TEST_P(RunDecodingBoundsTest, RefusesBeforeReadingOrWritingOutOfBounds) {
  const BadPayloadCase& c = GetParam();
  EXPECT_THROW(DecodeRunCoding(c.payload, c.base, c.raw_length), WireFormatError);
}

// Writes a copy count without the words it promises, which Run cannot do because it takes the
// count from its list.
Bytes RawRun(uint32_t skip, uint32_t copy) {
  Bytes out(8);
  wire::PutU32(&out[0], skip);
  wire::PutU32(&out[4], copy);
  return out;
}

// In skip_after_copy_past_base the two copied words also move the base position to 2, beyond the
// one-word base, so the skip that follows has nothing to take. Its raw length of 24 leaves room
// for three words, so only the base bound can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Payloads, RunDecodingBoundsTest,
    testing::Values(BadPayloadCase{"skip_past_base", Run(3, {}), Words({1, 2}), 24},
                    BadPayloadCase{"skip_without_base", Run(1, {}), {}, 8},
                    BadPayloadCase{"skip_after_copy_past_base",
                                   Concat({Run(0, {5, 6}), Run(1, {})}), Words({1}), 24},
                    BadPayloadCase{"copy_past_payload", RawRun(0, 2), {}, 16},
                    BadPayloadCase{"huge_counts", RawRun(0xffffffff, 0xffffffff), Words({1}), 8},
                    BadPayloadCase{"truncated_run_header", Bytes{0, 0, 0, 0}, {}, 0},
                    BadPayloadCase{"more_than_raw_length", Run(0, {1, 2}), {}, 8},
                    BadPayloadCase{"less_than_raw_length", Run(1, {}), Words({1, 2}), 16},
                    BadPayloadCase{"empty_payload_for_a_record", {}, Words({1}), 8},
                    BadPayloadCase{"raw_length_not_words", Run(0, {1}), {}, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty payload is valid only for raw length 0; the table above refuses one for 8 bytes.
TEST(RunDecodingTest, EmptyPayloadIsAnEmptyList) {
  EXPECT_TRUE(DecodeRunCoding({}, Words({1, 2}), 0).empty());
}

}  // namespace
}  // namespace kinevo::studio
