// Dear ImGui's sections of the settings text, checked before Dear ImGui reads them. Its section
// handlers trust what they scan: a table's column count sizes the table's record, column numbers
// and orders index arrays, and numbers are narrowed to 16 bits. Only what they can hold reaches
// them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kinevo::studio {

// Bounds of the sections handed to Dear ImGui; a section beyond them is damaged.
// A table's column orders and sort orders are checked as bits of a 64-bit mask.
inline constexpr int kMaxTableSettingsColumns = 64;
// Window positions and sizes are kept in 16 bits; column widths are bounded alike.
inline constexpr int kMaxSettingsCoordinate = 32767;
inline constexpr size_t kMaxWindowSettingsName = 1024;
// Dear ImGui looks each section's record up among all those read before it.
inline constexpr int kMaxImGuiSettingsSections = 8192;

// The part of the settings text `text` that Dear ImGui reads: the "[Window][...]" and
// "[Table][...]" sections rewritten as Dear ImGui writes them, and the dock layout sections as they
// are (their own handler checks them). Lines are split at LF and at CR, as Dear ImGui splits them.
// A window or table section with anything its handler could not hold is left out with a warning
// (kvu_warning), and so is every section after the first kMaxImGuiSettingsSections. The Studio's
// sections and those of any other type are left out.
std::string ImGuiSettingsText(std::string_view text);

}  // namespace kinevo::studio
