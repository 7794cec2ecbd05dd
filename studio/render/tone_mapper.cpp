/*
 * Translates a stored tone mapper code into the matching kind and returns a newly made mapper that
 * the caller owns.
 */
#include "studio/render/tone_mapper.h"

#include <kinevo/kv_log.h>

#include "studio/render/report.h"

namespace kinevo {

std::unique_ptr<compat::ToneMapper> MakeToneMapper(int32_t code) {
  using Kind = compat::ToneMapper::Kind;
  Kind kind;
  switch (code) {
    case 0:
      kind = Kind::kPbrNeutral;
      break;
    case 1:
      kind = Kind::kAces;
      break;
    case 2:
      kind = Kind::kAcesLegacy;
      break;
    case 3:
      kind = Kind::kFilmic;
      break;
    case 4:
      kind = Kind::kLinear;
      break;
    // Negative codes land here too; nothing is substituted for an unknown code, so callers must
    // handle null.
    default:
      ReportError("Unsupported tone mapper type");
      return nullptr;
  }
  return std::make_unique<compat::ToneMapper>(compat::MakeToneMapperOf(kind));
}

}  // namespace kinevo
