// The small kit of Dear ImGui widgets that the Studio's panels share: section headers, toggle
// buttons, stepped number fields, sliders with a reset button, right-aligned small buttons and the
// width of the selection combos. All draw into the current context, inside a begun window.
#pragma once

#include <imgui.h>

#include <optional>

namespace kinevo::studio {

// Limits of one InputDoubleStepped field.
struct DoubleFieldLimits {
  std::optional<double> minimum;
  std::optional<double> maximum;
  const char* format = nullptr;  // null: "%.3f"
  // When positive: stepping down from or to a value below it gives 0, stepping up from a value
  // below it gives the threshold.
  std::optional<double> zero_threshold;
};

// One step of `value` along the preferred numbers 1, 1.3, 1.6, 2, 2.5, 3.2, 4, 5, 6.3, 8, 10 (times
// a power of ten): down for direction < 0, up otherwise. Values of 0 or less stay, except that a
// positive threshold (see DoubleFieldLimits) applies. No clamping to a minimum or maximum.
double StepPreferred(double value, int direction, double zero_threshold);

// A collapsible section header with its arrow drawn at `arrow_scale` of the font size. When it
// returns true the caller draws the section and then calls ImGui::TreePop.
bool SectionHeader(const char* label, ImGuiTreeNodeFlags flags, float arrow_scale);

// A button with an on or off icon before its label; flips `flag` when pressed.
bool ToggleButton(const char* label, bool& flag, const ImVec2& size = ImVec2(0, 0));
bool ToggleButton(const char* label, unsigned char& flag, const ImVec2& size = ImVec2(0, 0));

// A double field with "-" and "+" buttons that step along the preferred numbers.
void InputDoubleStepped(const char* label, double* value, const DoubleFieldLimits& limits);

// `value` stepped up (direction > 0) or down (< 0) to the next integer along the preferred
// numbers, in at most four steps; only the zero threshold of `limits` is read.
int StepPreferredInt(const DoubleFieldLimits& limits, int value, int direction);

// A slider for `*value` within [lo, hi], its label after it and a reset button at the right edge.
void SliderWithReset(const char* label, double* value, double lo, double hi, double reset_value);

// A small button at the right edge of the line with a tooltip; returns whether it was pressed.
bool SmallButtonRightAligned(const char* id, const char* label, const char* tooltip);

// Width of the panel: the content region's available width, less the room of a vertical scrollbar
// that the enclosing top-level window could show but does not show yet, so that the layout does
// not jump when one appears.
float PanelWidth();

// Columns of a table of toggle buttons in a panel `width` wide: as many as `min_width` fits after
// one indent (font size plus frame padding), within [1, max_columns]. A `min_width` that is not
// positive gives max_columns.
int PanelColumnCount(float width, float min_width, int max_columns);

// Width of the selection combos: the longest visualisation flag name with the font of the first
// call, plus 16 pixels. Cached for the rest of the process.
float SelectionComboWidth();

}  // namespace kinevo::studio
