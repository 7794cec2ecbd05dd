// Dear ImGui's sections of the settings text. Each line of a window or table section is read the
// way Dear ImGui's handler reads it and written again the way Dear ImGui writes it, so that its
// handlers read the same from the rewritten line, and only ever scan numbers they can hold.
#include "studio/ux/imgui_settings_text.h"

#include <kinevo/kinevo.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "studio/ux/imgui_settings_scan.h"
#include "studio/ux/settings_text.h"

namespace kinevo::studio {
namespace {

constexpr std::string_view kWindowSectionType = "Window";
constexpr std::string_view kTableSectionType = "Table";
constexpr int kMinSettingsCoordinate = -kMaxSettingsCoordinate - 1;
// A table's RefScale is the font size its widths were measured at; the widths are scaled by the
// current font size over it. 0 is no scale.
constexpr float kMinTableRefScale = 1.0f;
constexpr float kMaxTableRefScale = 1024.0f;
// Dear ImGui writes -1 for a width or weight not measured yet, and for a column's visibility,
// order and sort order that are not set.
constexpr int kUnsetColumnField = -1;
// Sorted columns are counted in a 64-bit mask whose count must stay below 64.
constexpr int kMaxSortedTableColumns = 63;

// Calls `fn` with each non-empty line of `text`, split at LF and at CR as Dear ImGui splits it.
template <typename Fn>
void ForEachImGuiSettingsLine(std::string_view text, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) fn(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// What Dear ImGui's handlers see of `text`: it hands them C strings.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

struct ImGuiSectionHeader {
  std::string_view type;
  std::string_view name;
};

// "[Type][Name]" of a line that begins with "[" and ends with "]": the type runs to the first "]",
// the name from the next "[" to the last "]", as Dear ImGui reads them. Nothing when Dear ImGui
// finds no header in the line (it then goes on with the section before it).
std::optional<ImGuiSectionHeader> ParseImGuiSectionHeader(std::string_view line) {
  const std::string_view inner = line.substr(1, line.size() - 2);
  const size_t type_end = inner.find(']');
  if (type_end == std::string_view::npos) return std::nullopt;
  const size_t name_start = inner.find('[', type_end + 1);
  if (name_start == std::string_view::npos) return std::nullopt;
  return ImGuiSectionHeader{UpToNul(inner.substr(0, type_end)),
                            UpToNul(inner.substr(name_start + 1))};
}

// The shortest text that reads back as `value`.
std::string ImGuiFloatText(float value) {
  char buffer[32];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

bool InRange(int64_t value, int64_t low, int64_t high) {
  return value >= low && value <= high;
}

// The lines of a section left out because a number in them could not be held.
struct DamagedLines {
  int count = 0;
  std::string first;  // "line N: what is wrong"

  void Add(int line, const std::string& problem) {
    if (count++ == 0) first = "line " + std::to_string(line) + ": " + problem;
  }
  void Warn(const std::string& what) const {
    if (count == 1) {
      kvu_warning("%s in the settings has a damaged line (%s): it is skipped.", what.c_str(),
                  first.c_str());
    } else if (count > 1) {
      kvu_warning("%s in the settings has %d damaged lines (%s, ...): they are skipped.",
                  what.c_str(), count, first.c_str());
    }
  }
};

// "Key=%i,%i" of a window line, when Dear ImGui reads both numbers from it.
std::optional<std::array<int64_t, 2>> ScanWindowPair(std::string_view line, std::string_view key) {
  if (!StartsWith(line, key)) return std::nullopt;
  const auto x = ScanInteger(line, key.size());
  if (!x || x->end >= line.size() || line[x->end] != ',') return std::nullopt;
  const auto y = ScanInteger(line, x->end + 1);
  if (!y) return std::nullopt;
  return std::array<int64_t, 2>{x->value, y->value};
}

// One line of a window section, as Dear ImGui's window handler reads it: the rewritten line, or
// nothing (with `problem` set when the line is damaged rather than skipped).
std::optional<std::string> WindowLine(std::string_view line, std::string* problem) {
  for (std::string_view key : {std::string_view("Pos="), std::string_view("Size=")}) {
    const auto pair = ScanWindowPair(line, key);
    if (!pair) continue;
    if (!InRange((*pair)[0], kMinSettingsCoordinate, kMaxSettingsCoordinate) ||
        !InRange((*pair)[1], kMinSettingsCoordinate, kMaxSettingsCoordinate)) {
      *problem = std::string(key.substr(0, key.size() - 1)) + " needs two whole numbers from " +
                 std::to_string(kMinSettingsCoordinate) + " to " +
                 std::to_string(kMaxSettingsCoordinate);
      return std::nullopt;
    }
    return std::string(key) + std::to_string((*pair)[0]) + "," + std::to_string((*pair)[1]);
  }
  for (std::string_view key : {std::string_view("Collapsed="), std::string_view("IsChild=")}) {
    if (!StartsWith(line, key)) continue;
    const auto flag = ScanDecimal(line, key.size());
    if (!flag) continue;
    if (!InRange(flag->value, INT32_MIN, INT32_MAX)) {
      *problem = std::string(key.substr(0, key.size() - 1)) + " must be a 32-bit whole number";
      return std::nullopt;
    }
    return std::string(key) + (flag->value != 0 ? "1" : "0");
  }
  // A key the handler does not know, or a line without one: it reads nothing from it.
  return std::nullopt;
}

std::string WindowSectionText(std::string_view name, const std::vector<std::string_view>& lines,
                              DamagedLines* damaged) {
  std::string text = "[Window][" + std::string(name) + "]\n";
  int line_number = 0;
  for (std::string_view line : lines) {
    ++line_number;
    std::string problem;
    const std::optional<std::string> kept = WindowLine(UpToNul(line), &problem);
    if (kept) text += *kept + "\n";
    if (!problem.empty()) damaged->Add(line_number, problem);
  }
  return text + "\n";
}

// What Dear ImGui's table handler reads from one "Column N ..." line.
struct ColumnLine {
  int column = 0;
  std::optional<uint32_t> user_id;
  std::optional<int> width;
  std::optional<float> weight;  // set instead of the width when both are read (it comes last)
  std::optional<int> visible, order, sort_order;
  bool descending = false;
};

// A line of a table section: its RefScale, or a column.
struct TableLine {
  std::optional<float> ref_scale;
  ColumnLine column;
};

enum class LineReading { SKIPPED, KEPT, DAMAGED };

// "Key=" at `*pos` followed by what `scan` reads; moves `*pos` past it and the blanks after it.
template <typename Scan>
auto ScanColumnField(std::string_view line, size_t* pos, std::string_view key, Scan&& scan)
    -> decltype(scan(line, size_t{0})) {
  if (line.substr(*pos, key.size()) != key) return std::nullopt;
  auto scanned = scan(line, *pos + key.size());
  if (scanned) *pos = SkipBlanks(line, scanned->end);
  return scanned;
}

// "Column N" and its fields, read as Dear ImGui's table handler reads them: each field at most
// once and in the order it writes them, starting where the one before stopped.
LineReading ReadColumnLine(std::string_view line, int columns, ColumnLine* out,
                           std::string* problem) {
  constexpr std::string_view kColumnKey = "Column";
  if (!StartsWith(line, kColumnKey)) return LineReading::SKIPPED;
  const auto index = ScanDecimal(line, SkipWhiteSpace(line, kColumnKey.size()));
  if (!index || !InRange(index->value, 0, columns - 1)) return LineReading::SKIPPED;
  out->column = static_cast<int>(index->value);
  size_t pos = SkipBlanks(line, index->end);

  if (line.substr(pos, 9) == "UserID=0x") {
    if (const auto id = ScanHex8(line, pos + 9)) {
      out->user_id = id->value;
      pos = SkipBlanks(line, id->end);
    }
  }
  if (const auto width = ScanColumnField(line, &pos, "Width=", ScanDecimal)) {
    if (!InRange(width->value, kUnsetColumnField, kMaxSettingsCoordinate)) {
      *problem = "a column's Width must be -1 to " + std::to_string(kMaxSettingsCoordinate);
      return LineReading::DAMAGED;
    }
    out->width = static_cast<int>(width->value);
  }
  if (const auto weight = ScanColumnField(line, &pos, "Weight=", ScanFloat)) {
    const float value = weight->value;
    if (!(value == kUnsetColumnField || (value > 0 && value <= kMaxSettingsCoordinate))) {
      *problem =
          "a column's Weight must be -1 or above 0 up to " + std::to_string(kMaxSettingsCoordinate);
      return LineReading::DAMAGED;
    }
    out->weight = value;
    out->width.reset();
  }
  if (const auto visible = ScanColumnField(line, &pos, "Visible=", ScanDecimal)) {
    if (!InRange(visible->value, kUnsetColumnField, 1)) {
      *problem = "a column's Visible must be -1, 0 or 1";
      return LineReading::DAMAGED;
    }
    out->visible = static_cast<int>(visible->value);
  }
  if (const auto order = ScanColumnField(line, &pos, "Order=", ScanDecimal)) {
    if (!InRange(order->value, kUnsetColumnField, kMaxTableColumnOrder)) {
      *problem = "a column's Order must be -1 to " + std::to_string(kMaxTableColumnOrder);
      return LineReading::DAMAGED;
    }
    out->order = static_cast<int>(order->value);
  }
  // "Sort=%d%c": the order and any one character after it, '^' for descending.
  if (line.substr(pos, 5) == "Sort=") {
    const auto sort = ScanDecimal(line, pos + 5);
    if (sort && sort->end < line.size()) {
      if (!InRange(sort->value, kUnsetColumnField, kMaxTableColumnOrder)) {
        *problem = "a column's Sort must be -1 to " + std::to_string(kMaxTableColumnOrder) +
                   " followed by v or ^";
        return LineReading::DAMAGED;
      }
      out->sort_order = static_cast<int>(sort->value);
      out->descending = line[sort->end] == '^';
    }
  }
  return LineReading::KEPT;
}

// One line of a table section with `columns` columns, as Dear ImGui's table handler reads it.
LineReading ReadTableLine(std::string_view line, int columns, TableLine* out,
                          std::string* problem) {
  constexpr std::string_view kRefScaleKey = "RefScale=";
  if (StartsWith(line, kRefScaleKey)) {
    if (const auto scale = ScanFloat(line, kRefScaleKey.size())) {
      const float value = scale->value;
      if (!(value == 0 || (value >= kMinTableRefScale && value <= kMaxTableRefScale))) {
        *problem = "RefScale must be 0 or a font size from " + ImGuiFloatText(kMinTableRefScale) +
                   " to " + ImGuiFloatText(kMaxTableRefScale);
        return LineReading::DAMAGED;
      }
      out->ref_scale = value;
      return LineReading::KEPT;
    }
  }
  return ReadColumnLine(line, columns, &out->column, problem);
}

std::string ColumnLineText(const ColumnLine& line, bool with_order) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "Column %-2d", line.column);
  std::string text = buffer;
  if (line.user_id) {
    std::snprintf(buffer, sizeof(buffer), " UserID=0x%08X", static_cast<unsigned>(*line.user_id));
    text += buffer;
  }
  if (line.width) text += " Width=" + std::to_string(*line.width);
  if (line.weight) text += " Weight=" + ImGuiFloatText(*line.weight);
  if (line.visible) text += " Visible=" + std::to_string(*line.visible);
  if (line.order && with_order) text += " Order=" + std::to_string(*line.order);
  if (line.sort_order) {
    text += " Sort=" + std::to_string(*line.sort_order) + (line.descending ? '^' : 'v');
  }
  return text + "\n";
}

// "0x%08X,%d" of a table section's name: the table's ID and its column count.
struct TableName {
  uint32_t id;
  int64_t columns;
};

std::optional<TableName> ParseTableName(std::string_view name) {
  if (!StartsWith(name, "0x")) return std::nullopt;
  const auto id = ScanHex8(name, 2);
  if (!id || id->end >= name.size() || name[id->end] != ',') return std::nullopt;
  const auto columns = ScanDecimal(name, id->end + 1);
  if (!columns) return std::nullopt;
  return TableName{id->value, columns->value};
}

std::string TableSectionText(uint32_t id, int columns, const std::vector<std::string_view>& lines,
                             DamagedLines* damaged) {
  std::vector<TableLine> kept;
  // The handler keeps one record per column; what the lines leave in it is what Dear ImGui uses.
  std::vector<int> order(columns, kUnsetColumnField), sort_order(columns, kUnsetColumnField);
  int sorted = 0;
  int line_number = 0;
  for (std::string_view raw : lines) {
    ++line_number;
    TableLine line;
    std::string problem;
    const LineReading reading = ReadTableLine(UpToNul(raw), columns, &line, &problem);
    if (reading == LineReading::DAMAGED) damaged->Add(line_number, problem);
    if (reading != LineReading::KEPT) continue;
    if (!line.ref_scale) {
      const ColumnLine& column = line.column;
      if (column.sort_order) {
        const int now_sorted =
            sorted - (sort_order[column.column] >= 0 ? 1 : 0) + (*column.sort_order >= 0 ? 1 : 0);
        if (now_sorted > kMaxSortedTableColumns) {
          damaged->Add(line_number,
                       "more than " + std::to_string(kMaxSortedTableColumns) + " sorted columns");
          continue;
        }
        sorted = now_sorted;
        sort_order[column.column] = *column.sort_order;
      }
      if (column.order) order[column.column] = *column.order;
    }
    kept.push_back(line);
  }
  // Dear ImGui uses the orders only when every column has one; else the columns keep their
  // default order, which is what leaving the orders out gives. Kept, they would not survive: once
  // Dear ImGui has written the table again, every column is read, -1 for those without an order,
  // and its check of the orders shifts a mask by it.
  bool with_order = true;
  for (int column = 0; column < columns; ++column) {
    if (order[column] < 0) with_order = false;
  }

  char header[48];
  std::snprintf(header, sizeof(header), "[Table][0x%08X,%d]\n", static_cast<unsigned>(id), columns);
  std::string text = header;
  for (const TableLine& line : kept) {
    text += line.ref_scale ? "RefScale=" + ImGuiFloatText(*line.ref_scale) + "\n"
                           : ColumnLineText(line.column, with_order);
  }
  return text + "\n";
}

// Appends the section as Dear ImGui is to read it, or warns that it is left out.
void AddImGuiSection(std::string& out, const ImGuiSectionHeader& header,
                     std::string_view header_line, const std::vector<std::string_view>& lines) {
  if (header.type == kDockLayoutSectionType) {
    // Its handler checks the lines itself.
    out.append(header_line);
    out += '\n';
    for (std::string_view line : lines) {
      out.append(line);
      out += '\n';
    }
    out += '\n';
    return;
  }
  DamagedLines damaged;
  const std::string name(header.name);
  if (header.type == kWindowSectionType) {
    out += WindowSectionText(header.name, lines, &damaged);
    damaged.Warn("Window " + name.substr(0, 64));
    return;
  }
  // A name Dear ImGui's table handler cannot read opens no table: it reads nothing of the section.
  const std::optional<TableName> table = ParseTableName(header.name);
  if (!table) return;
  if (!InRange(table->columns, 1, kMaxTableSettingsColumns)) {
    kvu_warning(
        "Table 0x%08X in the settings is damaged (line 0: a table's settings hold 1 to %d "
        "columns): its default columns are used.",
        static_cast<unsigned>(table->id), kMaxTableSettingsColumns);
    return;
  }
  out += TableSectionText(table->id, static_cast<int>(table->columns), lines, &damaged);
  char what[32];
  std::snprintf(what, sizeof(what), "Table 0x%08X", static_cast<unsigned>(table->id));
  damaged.Warn(what);
}

bool IsImGuiSectionType(std::string_view type) {
  return type == kWindowSectionType || type == kTableSectionType || type == kDockLayoutSectionType;
}

}  // namespace

std::string ImGuiSettingsText(std::string_view text) {
  std::string out;
  int sections = 0;
  std::optional<ImGuiSectionHeader> header;  // of the section being read, when it is kept
  std::string_view header_line;
  std::vector<std::string_view> lines;
  auto finish = [&] {
    if (header) AddImGuiSection(out, *header, header_line, lines);
    header.reset();
    lines.clear();
  };
  ForEachImGuiSettingsLine(text, [&](std::string_view line) {
    if (line.front() == ';') return;  // a comment, to Dear ImGui
    if (line.front() != '[' || line.back() != ']') {
      if (header) lines.push_back(line);
      return;
    }
    const std::optional<ImGuiSectionHeader> next = ParseImGuiSectionHeader(line);
    if (!next) return;  // no header to Dear ImGui, and no line of its section either
    finish();
    if (!IsImGuiSectionType(next->type)) return;
    if (sections >= kMaxImGuiSettingsSections) {
      if (sections == kMaxImGuiSettingsSections) {
        kvu_warning("The settings hold more than %d sections for Dear ImGui: the rest are skipped.",
                    kMaxImGuiSettingsSections);
        ++sections;
      }
      return;
    }
    ++sections;
    header = next;
    header_line = line;
  });
  finish();
  return out;
}

}  // namespace kinevo::studio
