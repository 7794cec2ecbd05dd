// Structural check of a KTX1 container before Filament's reader sees it: the reader trusts the
// sizes in the header, so a truncated or crafted file would make it read past the bytes given.
#pragma once

#include <cstdint>
#include <string>

namespace kinevo {

// True when Filament's reader, walking the file as it does (levels and faces back to back, with no
// padding between them), stays within `size` bytes, each uncompressed level holds at least the
// bytes its size needs, and the texture has no more levels than its size allows. Otherwise `why`
// says what is wrong.
bool CheckKtx1(const uint8_t* bytes, uint64_t size, std::string* why);

}  // namespace kinevo
