// The free-camera frame shared by the camera functions and the scene.
#pragma once

#include <kinevo/kinevo.h>

namespace kinevo::vis {

// Forward and up of a camera looking along azimuth/elevation (degrees):
// forward = (cos el cos az, cos el sin az, sin el), up at right angles to it in the vertical
// plane, right = forward x up.
void FreeFrame(double azimuth, double elevation, double forward[3], double up[3], double right[3]);

}  // namespace kinevo::vis
