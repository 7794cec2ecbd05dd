// Filament 1.9.25 ends the process on a package it cannot parse, so a material package is
// checked here first: its chunks must tile the bytes exactly, and the chunks the engine looks
// up unconditionally must be there with the engine's material version.
#pragma once

#include <cstdint>
#include <string>

namespace kinevo {

bool CheckMaterialPackage(const void* bytes, uint64_t size, std::string* why);

}  // namespace kinevo
