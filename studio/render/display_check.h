// Filament's OpenGL platform on Linux ends the process when it finds no X display, so the render
// context looks for one first and reports its absence instead.
#pragma once

#include <memory>
#include <string>

namespace kinevo {

// A connection to the X display, closed when the last owner lets go; empty when none could be
// opened, and then `why` tells the user what is missing. Keeping it open until the engine holds
// its own connection spares the server the reset it makes when its last client leaves, which
// the engine's connection would otherwise wait for.
std::shared_ptr<void> OpenXDisplay(std::string* why);

// True when an X display can be opened; otherwise `why` tells the user what is missing.
bool HasXDisplay(std::string* why);

}  // namespace kinevo
