// Mouse perturbation of a selected body: starting it (reference pose, effective mass and the
// movement scale) and moving its reference with the mouse, aligned to the camera.
#pragma once

#include <kinevo/kinevo.h>

#include <string>

namespace kinevo::studio {

// Why InitPerturb cannot use the selection of `pert` or the camera with this model, or "" when
// it can: the selected body must be a body of the model, a selected flex (index 0 or more) one of
// its flexes, and a fixed camera one of its cameras.
std::string PerturbSelectionError(const kvModel* m, const kvvPerturb* pert, const kvvCamera* cam);

// The same for MovePerturb with `action`, which checks only what the action reads: a fixed camera
// always, the selected body for the body-relative moves (kvMOUSE_MOVE_V_REL, kvMOUSE_MOVE_H_REL).
// A rotation limits the turn only for a selected body of the model, and no action reads the flex
// or skin selection.
std::string MovePerturbSelectionError(const kvModel* m, const kvvPerturb* pert,
                                      const kvvCamera* cam, int action);

// Starts a perturbation of the selected body: reference pose, effective mass (localmass), scale
// and the active flags. Returns false, changing nothing, when PerturbSelectionError is not empty.
bool InitPerturb(const kvModel* m, kvData* d, const kvvCamera* cam, kvvPerturb* pert, int active);

// Moves the perturbation reference by a mouse action (kvtMouse) and the relative mouse motion.
// Rotations are kept within 90 degrees of the body's inertial orientation. An unknown action is
// reported through kvu_message at level 3 and changes nothing. Returns false, changing nothing,
// when MovePerturbSelectionError is not empty.
bool MovePerturb(const kvModel* m, const kvData* d, const kvvCamera* cam, kvvPerturb* pert,
                 int action, double reldx, double reldy);

// Whether `cam` shows an orthographic projection (a fixed camera as its model camera says).
bool IsOrthographic(const kvModel* m, const kvvCamera* cam);

}  // namespace kinevo::studio
