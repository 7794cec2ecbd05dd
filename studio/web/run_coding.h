#pragma once
// Delta coding of a draw-list record against its base: a sequence of runs, each a u32 skip (words
// kept from the base), a u32 copy count and that many 8-byte words of the current record.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kinevo::studio {

inline constexpr size_t kRunWordSize = 8;
inline constexpr size_t kRunHeaderSize = 8;

// Appends the runs that turn `base` into `current` to `out`. Both lengths are multiples of 8.
// An unchanged list codes as the single run {N, 0}, a list without base as {0, N}, an empty list
// as nothing at all.
void AppendRunCoding(std::span<const uint8_t> current, std::span<const uint8_t> base,
                     std::vector<uint8_t>& out);

// Rebuilds a record of `raw_length` bytes from its runs and its base. Every skip and copy is
// checked against the base, the payload and the raw length before anything is read or appended;
// a payload that breaks them throws WireFormatError.
std::vector<uint8_t> DecodeRunCoding(std::span<const uint8_t> payload,
                                     std::span<const uint8_t> base, size_t raw_length);

}  // namespace kinevo::studio
