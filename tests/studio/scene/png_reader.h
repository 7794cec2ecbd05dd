// Reads back the PNG files that WritePng writes (8-bit RGBA, unfiltered rows, not interlaced), for
// the display tests that compare what they drew with a reference image kept in the tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinevo::testing {

// The RGBA pixels of `path`, top row first, when it is such a PNG of `width` x `height`; false
// for any other file, size or layout.
bool ReadPng(const std::string& path, int width, int height, std::vector<uint8_t>* rgba);

}  // namespace kinevo::testing
