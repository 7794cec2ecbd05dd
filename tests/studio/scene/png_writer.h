// Writes RGBA pixels as a PNG file, for looking at what a display test drew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinevo::testing {

// `rgba` holds width x height pixels, top row first, as the renderer's read-back of a render
// target gives them. False when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace kinevo::testing
