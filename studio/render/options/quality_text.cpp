/*
 * Maps quality words to enum values by exact comparison; the warning variant wraps the
 * optional-returning parser, so both accept the same spellings.
 */
#include "studio/render/options/quality_text.h"

#include <kinevo/kinevo.h>

namespace kinevo {

std::optional<kvrQuality_> ParseQualityText(std::string_view text) {
  if (text == "low") return QUALITY_LOW;
  if (text == "medium") return QUALITY_MEDIUM;
  if (text == "high") return QUALITY_HIGH;
  if (text == "ultra") return QUALITY_ULTRA;
  return std::nullopt;
}

uint8_t ParseQualityTextOrWarn(std::string_view text) {
  if (const std::optional<kvrQuality_> quality = ParseQualityText(text)) {
    return static_cast<uint8_t>(*quality);
  }
  // The explicit length bounds the read, since a string_view need not end in NUL.
  kvu_warning("Unknown quality level: %.*s", static_cast<int>(text.size()), text.data());
  return static_cast<uint8_t>(QUALITY_MEDIUM);
}

}  // namespace kinevo
