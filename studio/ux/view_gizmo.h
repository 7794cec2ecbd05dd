// The view gizmo: the world axes as the camera sees them, in the top-right corner of the 3D
// workspace. Dragging on it orbits the camera; clicking an axis bubble turns the view, with a
// short eased transition, to look along that axis.
#pragma once

#include <kinevo/kinevo.h>

#include <array>
#include <cstdint>

#include "studio/ux/ux_state.h"

namespace kinevo::studio {

// One axis end of the gizmo.
struct GizmoBubble {
  int axis = 0;  // 0 X, 1 Y, 2 Z
  int sign = 1;  // +1 or -1
  float x = 0;   // screen position
  float y = 0;
  double depth = 0;  // sign * forward[axis]: larger is farther from the viewer
};

// The six bubbles around centre (cx, cy) for axis length `length`, sorted back to front.
std::array<GizmoBubble, 6> GizmoBubbles(const double forward[3], const double up[3],
                                        const double right[3], float cx, float cy, float length);

struct ViewAngles {
  double azimuth = 0;
  double elevation = 0;
};

// Where a click on the bubble (axis, sign) turns a camera that looks along `forward`.
ViewAngles GizmoClickTarget(const double forward[3], int axis, int sign);

// Advances a running transition to time `now`: writes the camera angles, ends the transition
// when it is complete, and returns true. Returns false, changing nothing, when none runs.
bool AdvanceViewTransition(ViewTransition& transition, double now, double* azimuth,
                           double* elevation);

// The workspace rectangle (x, y, w, h) in which the gizmo is drawn.
struct WorkspaceRect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Draws the gizmo and handles its drag and clicks. A fixed camera is switched to the free camera
// first (camera_index becomes kTumbleCameraIndex). Returns true when the camera changed.
bool view_gizmo_gui(const kvModel* m, const kvData* d, kvvCamera* camera, int32_t* camera_index,
                    ViewTransition* transition, const WorkspaceRect* rect);

}  // namespace kinevo::studio
