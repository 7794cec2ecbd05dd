// Dear ImGui's sections of the settings text. Each window and table section is read by rules
// stricter than Dear ImGui's own scanning and written again the way Dear ImGui writes it, so its
// handlers only ever scan numbers they can hold, in lines split as they split them.
#include "studio/ux/imgui_settings_text.h"

#include <kinevo/kinevo.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "studio/ux/settings_text.h"

namespace kinevo::studio {
namespace {

constexpr std::string_view kWindowSectionType = "Window";
constexpr std::string_view kTableSectionType = "Table";
constexpr int kMinSettingsCoordinate = -kMaxSettingsCoordinate - 1;
// A table's RefScale is the font size its widths were measured at; the widths are scaled by the
// current font size over it.
constexpr float kMinTableRefScale = 1.0f;
constexpr float kMaxTableRefScale = 1024.0f;
// Dear ImGui writes -1 for a width or weight not measured yet.
constexpr int kUnmeasuredColumn = -1;
// Sorted columns are counted in a 64-bit mask whose count must stay below 64.
constexpr int kMaxSortedTableColumns = 63;
// Keys and fields quoted in a warning are cut to this many bytes.
constexpr size_t kQuotedKeyBytes = 32;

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

struct ImGuiSectionHeader {
  std::string_view type;
  std::string_view name;
};

// "[Type][Name]": the type runs to the first "]", the name to the last, as Dear ImGui reads them.
std::optional<ImGuiSectionHeader> ParseImGuiSectionHeader(std::string_view line) {
  if (line.size() < 4 || line.front() != '[' || line.back() != ']') return std::nullopt;
  const size_t type_end = line.find(']');
  if (type_end + 2 > line.size() - 1 || line[type_end + 1] != '[') return std::nullopt;
  return ImGuiSectionHeader{line.substr(1, type_end - 1),
                            line.substr(type_end + 2, line.size() - 1 - (type_end + 2))};
}

bool ParseBoundedInt(std::string_view text, int low, int high, int* value) {
  int parsed = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

bool ParseFiniteFloat(std::string_view text, float* value) {
  float parsed = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (ec != std::errc() || ptr != end || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// The shortest text that reads back as `value`.
std::string ImGuiFloatText(float value) {
  char buffer[32];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

std::string QuotedKey(std::string_view key) {
  return "\"" + std::string(key.substr(0, kQuotedKeyBytes)) + "\"";
}

struct CheckedSection {
  std::string text;     // the section for Dear ImGui, when nothing is wrong
  std::string problem;  // else what is wrong, for a warning
};

CheckedSection SectionDamaged(int line, const std::string& problem) {
  CheckedSection section;
  section.problem = "line " + std::to_string(line) + ": " + problem;
  return section;
}

bool WindowNameFits(std::string_view name) {
  return !name.empty() && name.size() <= kMaxWindowSettingsName &&
         name.find('\0') == std::string_view::npos;
}

// "x,y" of a window's position or size.
bool ParseCoordinatePair(std::string_view value, int* x, int* y) {
  const size_t comma = value.find(',');
  return comma != std::string_view::npos &&
         ParseBoundedInt(value.substr(0, comma), kMinSettingsCoordinate, kMaxSettingsCoordinate,
                         x) &&
         ParseBoundedInt(value.substr(comma + 1), kMinSettingsCoordinate, kMaxSettingsCoordinate,
                         y);
}

CheckedSection CheckWindowSection(std::string_view name,
                                  const std::vector<std::string_view>& lines) {
  CheckedSection section;
  section.text = "[Window][" + std::string(name) + "]\n";
  int line_number = 0;
  for (std::string_view line : lines) {
    ++line_number;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return SectionDamaged(line_number, "a line without a key");
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Pos" || key == "Size") {
      int x = 0, y = 0;
      if (!ParseCoordinatePair(value, &x, &y)) {
        return SectionDamaged(line_number, std::string(key) + " needs two whole numbers from " +
                                               std::to_string(kMinSettingsCoordinate) + " to " +
                                               std::to_string(kMaxSettingsCoordinate));
      }
      section.text += std::string(key) + "=" + std::to_string(x) + "," + std::to_string(y) + "\n";
    } else if (key == "Collapsed" || key == "IsChild") {
      int flag = 0;
      if (!ParseBoundedInt(value, 0, 1, &flag)) {
        return SectionDamaged(line_number, std::string(key) + " must be 0 or 1");
      }
      section.text += std::string(key) + "=" + std::to_string(flag) + "\n";
    } else {
      return SectionDamaged(line_number, "unknown key " + QuotedKey(key));
    }
  }
  section.text += '\n';
  return section;
}

// "0x%08X," and the column count after it: the table's ID, and the count's text.
std::optional<uint32_t> ParseTableSettingsId(std::string_view name, std::string_view* count) {
  constexpr size_t kIdEnd = 10;  // "0x" and eight hex digits
  if (name.size() <= kIdEnd + 1 || name.substr(0, 2) != "0x" || name[kIdEnd] != ',') {
    return std::nullopt;
  }
  uint32_t id = 0;
  const char* id_end = name.data() + kIdEnd;
  auto [ptr, ec] = std::from_chars(name.data() + 2, id_end, id, 16);
  if (ec != std::errc() || ptr != id_end) return std::nullopt;
  *count = name.substr(kIdEnd + 1);
  return id;
}

// Splits at blanks (spaces and tabs, what Dear ImGui skips between fields).
std::vector<std::string_view> BlankSeparated(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t start = line.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    pos = end;
  }
  return words;
}

// One "Column N ..." line of a table with `columns` columns, written again in Dear ImGui's field
// order; `sorted` collects the columns that carry a sort order. Empty with a problem on failure.
std::string CheckTableColumnLine(std::string_view line, int columns, uint64_t* sorted,
                                 std::string* problem) {
  const std::vector<std::string_view> words = BlankSeparated(line);
  if (words.empty() || words[0] != "Column") {
    *problem = "a line that is neither RefScale nor a column";
    return {};
  }
  int index = 0;
  if (words.size() < 2 || !ParseBoundedInt(words[1], 0, columns - 1, &index)) {
    *problem = "a column needs its number, from 0 to " + std::to_string(columns - 1);
    return {};
  }
  std::optional<uint32_t> user_id;
  std::optional<int> width, visible, order, sort_order;
  std::optional<float> weight;
  char sort_direction = 'v';
  for (size_t i = 2; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    const std::string_view key = words[i].substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : words[i].substr(eq + 1);
    int number = 0;
    float real = 0;
    if (key == "UserID") {
      // Dear ImGui writes the ID without "0x" and reads it with.
      std::string_view hex = value.substr(0, 2) == "0x" ? value.substr(2) : value;
      uint32_t id = 0;
      const char* end = hex.data() + hex.size();
      auto [ptr, ec] = std::from_chars(hex.data(), end, id, 16);
      if (hex.size() != 8 || ec != std::errc() || ptr != end) {
        *problem = "a column's UserID needs eight hex digits";
        return {};
      }
      user_id = id;
    } else if (key == "Width") {
      if (!ParseBoundedInt(value, kUnmeasuredColumn, kMaxSettingsCoordinate, &number)) {
        *problem = "a column's Width must be -1 to " + std::to_string(kMaxSettingsCoordinate);
        return {};
      }
      width = number;
      weight.reset();
    } else if (key == "Weight") {
      if (!ParseFiniteFloat(value, &real) ||
          !(real == kUnmeasuredColumn || (real > 0 && real <= kMaxSettingsCoordinate))) {
        *problem = "a column's Weight must be -1 or above 0 up to " +
                   std::to_string(kMaxSettingsCoordinate);
        return {};
      }
      weight = real;
      width.reset();
    } else if (key == "Visible") {
      if (!ParseBoundedInt(value, 0, 1, &number)) {
        *problem = "a column's Visible must be 0 or 1";
        return {};
      }
      visible = number;
    } else if (key == "Order") {
      if (!ParseBoundedInt(value, 0, columns - 1, &number)) {
        *problem = "a column's Order must be 0 to " + std::to_string(columns - 1);
        return {};
      }
      order = number;
    } else if (key == "Sort") {
      const char direction = value.empty() ? '\0' : value.back();
      if ((direction != 'v' && direction != '^') ||
          !ParseBoundedInt(value.substr(0, value.size() - 1), 0, columns - 1, &number)) {
        *problem =
            "a column's Sort must be 0 to " + std::to_string(columns - 1) + " followed by v or ^";
        return {};
      }
      sort_order = number;
      sort_direction = direction;
    } else {
      *problem = "unknown column field " + QuotedKey(words[i]);
      return {};
    }
  }
  if (sort_order) *sorted |= uint64_t{1} << index;

  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "Column %-2d", index);
  std::string text = buffer;
  if (user_id) {
    std::snprintf(buffer, sizeof(buffer), " UserID=0x%08X", static_cast<unsigned>(*user_id));
    text += buffer;
  }
  if (width) text += " Width=" + std::to_string(*width);
  if (weight) text += " Weight=" + ImGuiFloatText(*weight);
  if (visible) text += " Visible=" + std::to_string(*visible);
  if (order) text += " Order=" + std::to_string(*order);
  if (sort_order) text += " Sort=" + std::to_string(*sort_order) + sort_direction;
  return text + "\n";
}

CheckedSection CheckTableSection(uint32_t id, std::string_view count_text,
                                 const std::vector<std::string_view>& lines) {
  int columns = 0;
  if (!ParseBoundedInt(count_text, 1, kMaxTableSettingsColumns, &columns)) {
    return SectionDamaged(
        0, "a table's settings hold 1 to " + std::to_string(kMaxTableSettingsColumns) + " columns");
  }
  CheckedSection section;
  char header[48];
  std::snprintf(header, sizeof(header), "[Table][0x%08X,%d]\n", static_cast<unsigned>(id), columns);
  section.text = header;
  uint64_t sorted = 0;
  int line_number = 0;
  for (std::string_view line : lines) {
    ++line_number;
    constexpr std::string_view kRefScaleKey = "RefScale=";
    if (line.substr(0, kRefScaleKey.size()) == kRefScaleKey) {
      float scale = 0;
      if (!ParseFiniteFloat(line.substr(kRefScaleKey.size()), &scale) ||
          scale < kMinTableRefScale || scale > kMaxTableRefScale) {
        return SectionDamaged(line_number, "RefScale must be a font size from " +
                                               ImGuiFloatText(kMinTableRefScale) + " to " +
                                               ImGuiFloatText(kMaxTableRefScale));
      }
      section.text += "RefScale=" + ImGuiFloatText(scale) + "\n";
      continue;
    }
    std::string problem;
    const std::string column = CheckTableColumnLine(line, columns, &sorted, &problem);
    if (!problem.empty()) return SectionDamaged(line_number, problem);
    section.text += column;
  }
  int sorted_count = 0;
  for (uint64_t bits = sorted; bits != 0; bits &= bits - 1) ++sorted_count;
  if (sorted_count > kMaxSortedTableColumns) {
    return SectionDamaged(
        line_number, "more than " + std::to_string(kMaxSortedTableColumns) + " sorted columns");
  }
  section.text += '\n';
  return section;
}

// Appends the checked section, or warns that it is left out.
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
  const std::string name(header.name);
  if (header.type == kWindowSectionType) {
    if (!WindowNameFits(header.name)) {
      kvu_warning("Window section [Window][%.64s] names no window: it is skipped.", name.c_str());
      return;
    }
    CheckedSection section = CheckWindowSection(header.name, lines);
    if (!section.problem.empty()) {
      kvu_warning("Window %.64s in the settings is damaged (%s): its default placement is used.",
                  name.c_str(), section.problem.c_str());
      return;
    }
    out += section.text;
    return;
  }
  std::string_view count;
  const std::optional<uint32_t> id = ParseTableSettingsId(header.name, &count);
  if (!id) {
    kvu_warning("Table section [Table][%.64s] names no table: it is skipped.", name.c_str());
    return;
  }
  CheckedSection section = CheckTableSection(*id, count, lines);
  if (!section.problem.empty()) {
    kvu_warning("Table 0x%08X in the settings is damaged (%s): its default columns are used.",
                static_cast<unsigned>(*id), section.problem.c_str());
    return;
  }
  out += section.text;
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
    if (line.front() != '[') {
      if (header) lines.push_back(line);
      return;
    }
    finish();
    header = ParseImGuiSectionHeader(line);
    if (header && !IsImGuiSectionType(header->type)) header.reset();
    if (!header) return;
    if (sections >= kMaxImGuiSettingsSections) {
      if (sections == kMaxImGuiSettingsSections) {
        kvu_warning("The settings hold more than %d sections for Dear ImGui: the rest are skipped.",
                    kMaxImGuiSettingsSections);
        ++sections;
      }
      header.reset();
      return;
    }
    ++sections;
    header_line = line;
  });
  finish();
  return out;
}

}  // namespace kinevo::studio
