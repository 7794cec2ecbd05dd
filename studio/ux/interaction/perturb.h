// Mouse perturbation of a selected body: starting it (reference pose, effective mass and the
// movement scale) and moving its reference with the mouse, aligned to the camera.
#pragma once

#include <kinevo/kinevo.h>

#include <string>

namespace kinevo::studio {

// Why the selection of `pert` (body, flex, skin) or the camera cannot be used with this model,
// or "" when they can: the selected body must be a body of the model, a selected flex or skin
// (index 0 or more) one of its flexes or skins, and a fixed camera one of its cameras.
std::string PerturbSelectionError(const kvModel* m, const kvvPerturb* pert, const kvvCamera* cam);

// Starts a perturbation of the selected body: reference pose, effective mass (localmass), scale
// and the active flags. Returns false, changing nothing, when PerturbSelectionError is not empty.
bool InitPerturb(const kvModel* m, kvData* d, const kvvCamera* cam, kvvPerturb* pert, int active);

// Moves the perturbation reference by a mouse action (kvtMouse) and the relative mouse motion.
// Rotations are kept within 90 degrees of the body's inertial orientation. An unknown action is
// reported through kvu_message at level 3 and changes nothing. Returns false, changing nothing,
// when PerturbSelectionError is not empty.
bool MovePerturb(const kvModel* m, const kvData* d, const kvvCamera* cam, kvvPerturb* pert,
                 int action, double reldx, double reldy);

// Whether `cam` shows an orthographic projection (a fixed camera as its model camera says).
bool IsOrthographic(const kvModel* m, const kvvCamera* cam);

}  // namespace kinevo::studio
