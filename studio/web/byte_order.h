#pragma once
// Little-endian loads and stores for the wire formats; independent of the host's byte order.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kinevo::studio::wire {

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutF32(uint8_t* p, float v) {
  PutU32(p, std::bit_cast<uint32_t>(v));
}

inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetU32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline float GetF32(const uint8_t* p) {
  return std::bit_cast<float>(GetU32(p));
}

inline void PutF64(uint8_t* p, double v) {
  PutU64(p, std::bit_cast<uint64_t>(v));
}

inline double GetF64(const uint8_t* p) {
  return std::bit_cast<double>(GetU64(p));
}

// Rounds a byte count up to the next multiple of 8, the alignment of every record section.
constexpr size_t PadTo8(size_t n) {
  return (n + 7) / 8 * 8;
}

}  // namespace kinevo::studio::wire
