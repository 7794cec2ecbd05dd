// The X side of the OpenGL platform on Linux. Filament's OpenGL platform ends the process when it
// finds no X display, so the render context looks for one first and reports its absence instead.
// Xlib's default error handler ends the process on any X error (a window that does not exist, a
// surface too large for the server): once a display has been opened here, X errors are recorded
// instead, and the render context reports them as its own errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/process/fork_handlers.h"

namespace kinevo {

// A connection to the X display, closed when the last owner lets go; empty when none could be
// opened, and then `why` tells the user what is missing. Keeping it open until the engine holds
// its own connection spares the server the reset it makes when its last client leaves, which
// the engine's connection would otherwise wait for. Installs the recording error handler.
std::shared_ptr<void> OpenXDisplay(std::string* why);

// True when an X display can be opened; otherwise `why` tells the user what is missing.
bool HasXDisplay(std::string* why);

// Replaces the process's X error handler (Xlib's default ends the process) with one that records
// each error, from any thread and any connection, and returns. Installed once per process, on the
// first OpenXDisplay; a handler installed later by someone else takes its place.
void InstallXErrorRecorder();

// The X errors recorded since the last call, one text for all of them ("BadWindow (invalid Window
// parameter) in request 3.0"), or an empty text; forgets them.
std::string TakeXErrors();
// Forgets the recorded X errors.
void ForgetXErrors() noexcept;

// True when `window` names an existing window on `display` (an OpenXDisplay connection). A value
// that cannot be an X resource id is no window.
bool XWindowExists(const std::shared_ptr<void>& display, uint64_t window);

// The texture size limits of the OpenGL driver behind `display` (an OpenXDisplay connection):
// GL_MAX_TEXTURE_SIZE and GL_MAX_CUBE_MAP_TEXTURE_SIZE, read in a context of its own on a 1 x 1
// pbuffer. Each is 0 when it could not be read. The calling thread's current context, if any, is
// current again afterwards.
struct DriverTextureLimits {
  int32_t max_texture_size = 0;
  int32_t max_cube_map_size = 0;
};
DriverTextureLimits ReadDriverTextureLimits(const std::shared_ptr<void>& display);

// The lock of the X errors recorded, held across fork(); a driver thread may record one while
// a stretch of driver work waits for it.
ForkHandlers XErrorLogForkHandlers();

}  // namespace kinevo
