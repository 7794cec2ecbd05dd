// The State and Watch panels: the state components chosen by a signature, shown in a table whose
// values can be dragged, and one element of a named data array.
#pragma once

#include <kinevo/kinevo.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kinevo::studio {

struct StateComponent {
  const char* name;
  const char* tooltip;
};

// The components of the engine's state, bit i of a signature selecting entry i.
extern const std::array<StateComponent, kvNSTATE> kStateComponents;

struct CommonSignature {
  const char* label;
  uint32_t signature;
};

// The signatures offered as buttons: Physics, Full Physics, User, Integration.
extern const std::array<CommonSignature, 4> kCommonSignatures;

// The element `index` of the data array called `name` (its exact field name), or null when the
// name is not a known array of doubles or the index lies outside [0, the array's length).
double* FindWatchField(const kvModel* m, kvData* d, const char* name, int index);

// Draws the State panel. `state_sig` selects the components; `state` holds their values and is
// kept at kv_stateSize(m, state_sig) doubles, or empty. A signature with bits beyond the known
// components loses them, and a vector of another length is resized before the engine fills it.
void state_gui(const kvModel* m, kvData* d, std::vector<double>* state, int32_t* state_sig,
               float min_width = 150.0f);

// Draws the Watch panel: the field name (a zero-terminated buffer of `name_size` bytes), the index
// and the value found, or "Invalid field/index!".
void watch_gui(const kvModel* m, kvData* d, char* name, int name_size, int32_t* index);

}  // namespace kinevo::studio
