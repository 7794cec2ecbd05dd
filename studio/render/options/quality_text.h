// The quality spellings of model settings: "low", "medium", "high", "ultra".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "studio/render/render_enums.h"

namespace kinevo {

// The quality a text names, compared whole and case-sensitively; nothing for any other text.
std::optional<kvrQuality_> ParseQualityText(std::string_view text);

// The rendering kit's quality level (0 low to 3 ultra, the same numbers) a text names. Any other
// text reports "Unknown quality level: %s" through kvu_warning and gives medium (1).
uint8_t ParseQualityTextOrWarn(std::string_view text);

}  // namespace kinevo
