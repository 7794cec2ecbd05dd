// The compact selection combos of the viewport toolbar: which element kind carries labels, which
// shows its frame, and which camera the view uses; and the camera as XML text.
#pragma once

#include <kinevo/kinevo.h>

#include <cstdint>
#include <string>

namespace kinevo::studio {

// Combo of the label kind (0 to 16) of `opt`; returns whether the user changed it.
bool label_selection_gui(kvvOption* opt);
// Combo of the frame kind (0 to 7) of `opt`; returns whether the user changed it.
bool frame_selection_gui(kvvOption* opt);
// Copy button and camera combo; sets *camera_index and the camera when the user picks one.
bool camera_selection_gui(const kvModel* m, const kvData* d, kvvCamera* camera,
                          int32_t* camera_index);

// The name of camera selection `index` (kTumbleCameraIndex and the others, or a model camera).
std::string CameraName(const kvModel* m, const kvvCamera* camera, int32_t index);

// Clamps `requested` to [-3, ncam - 1], sets the camera for it and returns it.
int32_t ApplyCameraIndex(const kvModel* m, kvvCamera* camera, int32_t requested);

// "<camera pos=\"x y z\" xyaxes=\"rx ry rz ux uy uz\"/>\n" with "%.3f" numbers, however large.
// A fixed camera's id must be a camera of the data's model.
std::string camera_to_string(const kvData* d, const kvvCamera* camera);

}  // namespace kinevo::studio
