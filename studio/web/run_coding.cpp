/*
 * Codes a word list as its differences from a base list and rebuilds it from them. The encoder
 * walks both lists in step, pairing each equal stretch with the changed stretch after it; the
 * decoder follows the same positions, taking skipped words from the base and copied words from the
 * payload. Both sides must therefore use the same base: the runs carry no check of its contents.
 */
#include "studio/web/run_coding.h"

#include <algorithm>
#include <cstring>

#include "studio/web/byte_order.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

bool SameWord(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, kRunWordSize) == 0;
}

void AppendRun(std::vector<uint8_t>& out, size_t skip, const uint8_t* words, size_t copy) {
  const size_t at = out.size();
  out.resize(at + kRunHeaderSize + copy * kRunWordSize);
  wire::PutU32(out.data() + at, static_cast<uint32_t>(skip));
  wire::PutU32(out.data() + at + 4, static_cast<uint32_t>(copy));
  if (copy > 0) std::memcpy(out.data() + at + kRunHeaderSize, words, copy * kRunWordSize);
}

}  // namespace

void AppendRunCoding(std::span<const uint8_t> current, std::span<const uint8_t> base,
                     std::vector<uint8_t>& out) {
  const size_t n = current.size() / kRunWordSize;
  const size_t m = base.size() / kRunWordSize;
  const size_t s = std::min(n, m);
  const uint8_t* cur = current.data();
  const uint8_t* old = base.data();
  auto word = [](const uint8_t* p, size_t i) { return p + i * kRunWordSize; };

  // Each round codes one equal stretch [c, d) and one changed stretch [d, e). With 5 current
  // words, 3 base words and only word 1 changed, the runs are {1, 1} and {1, 2}; the second copies
  // the tail, words 3 and 4.
  size_t c = 0;
  while (c < s) {
    size_t d = c;
    while (d < s && SameWord(word(cur, d), word(old, d))) ++d;
    size_t e = s;
    if (d < s) {
      e = d + 1;
      while (e < s && !SameWord(word(cur, e), word(old, e))) ++e;
    }
    // A stretch that reaches the end of the common part takes the longer list's tail with it.
    if (e == s && n > m) e = n;
    AppendRun(out, d - c, word(cur, d), e - d);
    c = e;
  }
  // Words are left here only when the base has no whole word, since the loop otherwise takes the
  // tail along.
  if (c < n) AppendRun(out, 0, word(cur, c), n - c);
}

std::vector<uint8_t> DecodeRunCoding(std::span<const uint8_t> payload,
                                     std::span<const uint8_t> base, size_t raw_length) {
  if (raw_length % kRunWordSize != 0) throw WireFormatError("raw length is not a multiple of 8");
  const size_t base_words = base.size() / kRunWordSize;
  const size_t raw_words = raw_length / kRunWordSize;
  std::vector<uint8_t> out;
  // Skips draw on the base and copies on the payload, so their sizes together bound the output; a
  // huge raw length alone reserves nothing.
  out.reserve(std::min(raw_length, base.size() + payload.size()));
  size_t pos = 0;  // word position in the base
  size_t at = 0;   // byte position in the payload
  while (at < payload.size()) {
    if (payload.size() - at < kRunHeaderSize) throw WireFormatError("run header is truncated");
    const size_t skip = wire::GetU32(payload.data() + at);
    const size_t copy = wire::GetU32(payload.data() + at + 4);
    at += kRunHeaderSize;
    const size_t out_words = out.size() / kRunWordSize;
    // After a copy the position may lie past the base's end: nothing is left to skip then.
    const size_t base_left = pos < base_words ? base_words - pos : 0;
    if (skip > base_left) throw WireFormatError("run skips past the end of its base");
    if (copy > (payload.size() - at) / kRunWordSize) {
      throw WireFormatError("run copies past the end of its payload");
    }
    // Earlier rounds passed this check, so out_words is at most raw_words and the subtraction
    // cannot wrap.
    if (skip + copy > raw_words - out_words) {
      throw WireFormatError("runs decode to more than the raw length");
    }
    if (skip > 0) {
      out.insert(out.end(), base.begin() + pos * kRunWordSize,
                 base.begin() + (pos + skip) * kRunWordSize);
    }
    out.insert(out.end(), payload.begin() + at, payload.begin() + at + copy * kRunWordSize);
    at += copy * kRunWordSize;
    // Copied words stand in for the base words at the same positions, so the base position moves
    // past them too.
    pos += skip + copy;
  }
  if (out.size() != raw_length) throw WireFormatError("runs decode to less than the raw length");
  return out;
}

}  // namespace kinevo::studio
