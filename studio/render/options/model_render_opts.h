// The render options a model asks for: the defaults, then the model's visual settings (head
// light, multisampling, haze), then its "filament." custom settings. Changes nothing in the
// renderer; the Python function _render_filament.model_render_opts calls it.
#pragma once

#include <kinevo/kinevo.h>

#include "studio/render/options/render_opts.h"

namespace kinevo {

// Fills *opts. Texts it does not accept leave their field unchanged without a message; vector
// settings of the wrong size report "Invalid numeric size." and are skipped; integer settings
// out of their field's range are refused with a warning. A null opts or model does nothing
// beyond the defaults it can write.
void model_render_opts(kvrfRenderOpts_* opts, const kvModel* model);

}  // namespace kinevo
