// Layout rules that the Studio's panels share: the usable panel width, the column counts of the
// tables of toggle buttons and the size of their cells.
#pragma once

#include <imgui.h>

namespace kinevo::studio {

// The content region's available width, less the room of a vertical scroll bar when the panel's
// top window may show one but does not yet (so the layout does not jump when one appears).
float PanelWidth();

// Columns of a table of toggle buttons: floor((width - (font_size + 2 * frame_pad_x)) /
// min_width), within [1, max_columns]. A minimum width that is not positive gives max_columns.
int ToggleColumnCount(float width, float font_size, float frame_pad_x, float min_width,
                      int max_columns);
// ToggleColumnCount with the current font size and frame padding and the current panel width.
int ToggleColumnCount(float min_width, int max_columns);

// Columns of the visibility-group tables: floor(width / min_width) within [1, 6], with 4 and 5
// made 3, so that the six groups of a kind fill whole rows.
int GroupColumnCount(float width, float min_width);

// The size of one button cell of a table of `columns` columns; measured inside the table, after
// ImGui::BeginTable and before the first cell.
ImVec2 TableCellSize(int columns);

}  // namespace kinevo::studio
