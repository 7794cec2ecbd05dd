// Dear ImGui's sections of the settings text, checked before Dear ImGui reads them. Its section
// handlers trust what they scan: a table's column count sizes the table's record, column orders
// and sort orders are shifts of a 64-bit mask, and numbers are narrowed to 16 bits. Only what
// they can hold reaches them; everything else they read as they would have read it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kinevo::studio {

// Bounds of what is handed to Dear ImGui.
// A table's column orders and sort orders are checked as bits of a 64-bit mask.
inline constexpr int kMaxTableSettingsColumns = 64;
inline constexpr int kMaxTableColumnOrder = 63;
// Window positions and sizes are kept in 16 bits; column widths are bounded alike.
inline constexpr int kMaxSettingsCoordinate = 32767;
// Dear ImGui looks each section's record up among all those read before it.
inline constexpr int kMaxImGuiSettingsSections = 8192;

// The part of the settings text `text` that Dear ImGui reads: the "[Window][...]" and
// "[Table][...]" sections rewritten as Dear ImGui writes them, holding what its handlers read from
// each line, and the dock layout sections as they are (their own handler checks them). Lines are
// split and sections found as Dear ImGui splits and finds them. A line the handlers skip (a key
// they do not know, a line without one, a column beyond the table) is left out and its section
// kept. A line with a number they could not hold is left out with a warning (kvu_warning); so is
// a table whose column count is not 1 to kMaxTableSettingsColumns, and every section after the
// first kMaxImGuiSettingsSections. A table whose columns do not all have an order keeps none:
// Dear ImGui would put them in their default order. The Studio's sections and those of any other
// type are left out.
std::string ImGuiSettingsText(std::string_view text);

}  // namespace kinevo::studio
