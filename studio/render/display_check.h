// Filament's OpenGL platform on Linux ends the process when it finds no X display, so the render
// context looks for one first and reports its absence instead.
#pragma once

#include <string>

namespace kinevo {

// True when an X display can be opened; otherwise `why` tells the user what is missing.
bool HasXDisplay(std::string* why);

}  // namespace kinevo
