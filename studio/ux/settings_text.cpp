// Settings text: the sections of the settings file, read and written line by line. A carriage
// return at the end of a line is dropped, so files with Windows line ends read the same.
#include "studio/ux/settings_text.h"

#include <kinevo/kinevo.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kinevo::studio {
namespace {

// The keys of one section in the order they first appear, each once; a repeated key keeps its first
// place and takes the last value.
class SectionMap {
 public:
  // index_ holds the position of each key in entries_. Entries are never removed or reordered, so
  // a stored position stays right.
  void Set(std::string_view key, std::string_view value) {
    auto it = index_.find(std::string(key));
    if (it != index_.end()) {
      entries_[it->second].second = value;
      return;
    }
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), std::string(value));
  }
  // Null when the key is missing. The pointer goes into entries_, so a later Set may invalidate
  // it.
  const std::string* Find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

constexpr const char* kUxSection = "[Studio][UX]";
constexpr const char* kThemeKey = "theme";
constexpr std::string_view kStudioPrefix = "[Studio]";

// Calls `fn` with every line of `text` (split at LF, a last line without LF included), without
// its line feed and without one carriage return before it.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // The view points into `text` itself, not into a copy: ReadDockLayoutSections computes offsets
    // from it.
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    // For a last line without LF, `end` is text.size(), so `pos` passes the end and the loop
    // stops. A text that ends in LF yields no extra empty line.
    pos = end + 1;
  }
}

bool CheckSectionName(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') return true;
  kvu_error("Section must be enclosed in square brackets.");
  return false;
}

// Collects the keys of every section called `name`: when the header appears twice, both bodies go
// into one map and later values win. The header must match exactly, brackets included. Nothing is
// trimmed, so "theme =1" stores the key "theme ", which a lookup of "theme" misses.
SectionMap ParseSection(std::string_view text, std::string_view name) {
  SectionMap map;
  if (!CheckSectionName(name)) return map;
  bool inside = false;
  ForEachLine(text, [&](std::string_view line) {
    if (!line.empty() && line.front() == '[') {
      inside = line == name;
      return;
    }
    if (!inside || line.empty()) return;
    // The first '=' splits the line, so "a=b=c" gives the key "a" and the value "b=c". Lines
    // without '=' are dropped, so ComposeSettingsText does not write them again.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    map.Set(line.substr(0, eq), line.substr(eq + 1));
  });
  return map;
}

// A map without entries still gets its header, so an empty section survives a rewrite.
void WriteSection(std::string& out, std::string_view name, const SectionMap& map) {
  if (!CheckSectionName(name)) return;
  out += '\n';
  out += name;
  out += '\n';
  for (const auto& [key, value] : map.entries()) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
  }
}

// Decimal conversion with the rules and error texts of the settings format: leading white space,
// an optional sign, digits; anything after the digits is ignored.
int ParseInt(const std::string& value) {
  const char* begin = value.c_str();
  char* end = nullptr;
  // strtol leaves errno alone on success, so an ERANGE from an earlier call would otherwise be
  // taken for an overflow here.
  errno = 0;
  long parsed = std::strtol(begin, &end, 10);
  if (end == begin) throw std::invalid_argument("invalid stoi argument");
  // Where long has 64 bits, "3000000000" converts without ERANGE; the comparison with INT_MAX
  // catches it before the cast narrows it.
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
    throw std::out_of_range("stoi argument out of range");
  }
  return static_cast<int>(parsed);
}

// The default covers only a missing key: an empty value, as in "theme=", goes to ParseInt and
// throws.
int LookupInt(const SectionMap& map, const std::string& key, int def) {
  const std::string* value = map.Find(key);
  return value ? ParseInt(*value) : def;
}

// A bare "[Studio]" counts as a header too. The size test also ensures that back() is not called
// on an empty line.
bool IsStudioHeader(std::string_view line) {
  return line.size() >= kStudioPrefix.size() &&
         line.substr(0, kStudioPrefix.size()) == kStudioPrefix && line.back() == ']';
}

}  // namespace

GuiTheme ThemeFromSettingsText(std::string_view text, GuiTheme def_theme) {
  if (text.empty()) return def_theme;
  SectionMap ux = ParseSection(text, kUxSection);
  return static_cast<GuiTheme>(LookupInt(ux, kThemeKey, static_cast<int>(def_theme)));
}

// Sections of `old_text` without the Studio prefix are not copied; they reach the result only
// through `imgui_text`. The "[Studio][UX]" section is written even when the old text has none.
std::string ComposeSettingsText(std::string_view old_text, std::string_view imgui_text,
                                GuiTheme theme) {
  std::string out(imgui_text);
  SectionMap ux = ParseSection(old_text, kUxSection);
  ux.Set(kThemeKey, std::to_string(static_cast<int>(theme)));
  WriteSection(out, kUxSection, ux);

  // Distinct headers in order of first appearance. ParseSection already merges repeated sections,
  // so writing one per occurrence would duplicate the merged keys.
  std::vector<std::string_view> headers;
  ForEachLine(old_text, [&](std::string_view line) {
    if (!IsStudioHeader(line) || line == kUxSection) return;
    for (std::string_view seen : headers) {
      if (seen == line) return;
    }
    headers.push_back(line);
  });
  for (std::string_view header : headers) {
    WriteSection(out, header, ParseSection(old_text, header));
  }
  return out;
}

// Dock layout sections.

namespace {

constexpr std::string_view kDockHeaderPrefix = "[DockLayout][";

DockLayoutReading Damaged(int line, std::string problem) {
  DockLayoutReading reading;
  reading.status = DockLayoutReading::Status::DAMAGED;
  reading.problem = "line " + std::to_string(line) + ": " + std::move(problem);
  return reading;
}

// from_chars takes no leading space or plus sign, and the whole text must be used: "12" passes,
// while "12x", " 12" and "" fail. `*value` may be changed even on failure, as with "12x".
bool ParseWholeInt(std::string_view text, int* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

bool ParseWholeFloat(std::string_view text, float* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end;
}

// to_chars writes the shortest text that from_chars reads back as the same float, whatever the
// locale, so a share survives saving and loading unchanged.
std::string FormatFloat(float value) {
  char buffer[32];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string("0.5");
}

}  // namespace

std::string DockLayoutSectionText(uint32_t dock_id, const DockLayout& layout) {
  char header[48];
  // The ID is padded to eight hex digits because ParseDockSectionName accepts only names of
  // exactly 10 characters.
  std::snprintf(header, sizeof(header), "[DockLayout][0x%08X]\n", dock_id);
  std::string out = header;
  out += "Version=" + std::to_string(kDockLayoutVersion) + "\n";
  // Pre-order: each split node, then its first subtree, then its second.
  std::vector<int> stack{DockLayout::kRoot};
  while (!stack.empty()) {
    const int index = stack.back();
    stack.pop_back();
    const DockLayout::Node& n = layout.node(index);
    if (!n.leaf()) {
      out += n.axis == 0 ? "Split=X " : "Split=Y ";
      out += FormatFloat(n.ratio);
      out += '\n';
      // The second child goes on the stack first, so that the first child is popped and written
      // before it.
      stack.push_back(n.child[1]);
      stack.push_back(n.child[0]);
    } else if (n.central) {
      out += "Central=\n";
    } else {
      out += "Pane=" + std::to_string(n.selected) + "\n";
      for (const std::string& window : n.windows) out += "Tab=" + window + "\n";
    }
  }
  out += '\n';
  return out;
}

std::optional<uint32_t> ParseDockSectionName(std::string_view name) {
  if (name.size() != 10 || name.substr(0, 2) != "0x") return std::nullopt;
  uint32_t id = 0;
  const char* end = name.data() + name.size();
  // Skips the "0x", which from_chars does not accept in base 16. Eight hex digits always fit 32
  // bits, so the failures left are signs and other characters that are not hex digits.
  auto [ptr, ec] = std::from_chars(name.data() + 2, end, id, 16);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return id;
}

// Rebuilds the tree by hanging each node on the innermost split that still lacks a child. For
// "Split=X 0.15", "Pane=0", "Central=", the split becomes node 0 and waits, the pane becomes its
// child 0, and the central node becomes its child 1, which closes the split.
DockLayoutReading ReadDockLayoutLines(std::string_view lines) {
  if (lines.size() > kMaxDockSectionBytes) {
    return Damaged(0,
                   "the section is longer than " + std::to_string(kMaxDockSectionBytes) + " bytes");
  }
  std::vector<DockLayout::Node> nodes;
  std::vector<int> open_splits;  // split nodes still waiting for a child
  std::optional<int> version;
  DockLayoutReading error;
  bool failed = false;
  int line_number = 0;
  auto fail = [&](std::string problem) {
    if (!failed) error = Damaged(line_number, std::move(problem));
    failed = true;
  };
  auto add_node = [&](DockLayout::Node node, bool split) {
    // Once nodes exist and no split is open, the tree is complete and a further node has no place
    // in it.
    if (!nodes.empty() && open_splits.empty()) return fail("a second tree after the first");
    if (static_cast<int>(nodes.size()) >= kMaxDockNodes) {
      return fail("more than " + std::to_string(kMaxDockNodes) + " nodes");
    }
    const int index = static_cast<int>(nodes.size());
    if (!open_splits.empty()) {
      const int parent = open_splits.back();
      // `p` refers into `nodes`, so it must not be used after the push_back below, which may move
      // the nodes.
      DockLayout::Node& p = nodes[static_cast<size_t>(parent)];
      const int slot = p.child[0] < 0 ? 0 : 1;
      p.child[slot] = index;
      node.parent = parent;
      // The full parent leaves the stack before a new split enters it, so back() stays the
      // innermost split that lacks a child.
      if (slot == 1) open_splits.pop_back();
    }
    nodes.push_back(std::move(node));
    if (split) open_splits.push_back(index);
  };

  ForEachLine(lines, [&](std::string_view line) {
    ++line_number;
    if (failed || line.empty() || line.front() == ';') return;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Version") {
      int v = 0;
      if (!ParseWholeInt(value, &v)) return fail("the version is not a number");
      version = v;
    } else if (key == "Split") {
      float ratio = 0;
      // The negated range test also rejects NaN: ParseWholeFloat accepts "nan", and both
      // comparisons are then false.
      if (value.size() < 3 || (value[0] != 'X' && value[0] != 'Y') || value[1] != ' ' ||
          !ParseWholeFloat(value.substr(2), &ratio) || !(ratio > 0.0f && ratio < 1.0f)) {
        return fail("a split needs X or Y and a share between 0 and 1");
      }
      DockLayout::Node node;
      node.axis = value[0] == 'X' ? 0 : 1;
      node.ratio = ratio;
      add_node(std::move(node), true);
    } else if (key == "Pane") {
      DockLayout::Node node;
      // The upper bound cannot be checked yet, because the Tab lines follow; the Valid() call at
      // the end covers it.
      if (!ParseWholeInt(value, &node.selected) || node.selected < 0) {
        return fail("a pane needs the index of its shown tab");
      }
      add_node(std::move(node), false);
    } else if (key == "Central") {
      DockLayout::Node node;
      node.central = true;
      add_node(std::move(node), false);
    } else if (key == "Tab") {
      if (nodes.empty() || !nodes.back().leaf() || nodes.back().central) {
        return fail("a tab outside a pane");
      }
      if (value.empty() || value.size() > kMaxDockWindowName) {
        return fail("a window name must have 1 to " + std::to_string(kMaxDockWindowName) +
                    " bytes");
      }
      if (!DockLayout::DockableName(value)) return fail("a window name must not hold a NUL byte");
      nodes.back().windows.emplace_back(value);
    } else {
      fail("unknown key \"" + std::string(key) + "\"");
    }
  });

  // Tested before `failed`, so that a section of another version is reported as OLD even when it
  // holds lines this reader rejects. That works only if its Version line comes before the first
  // rejected line, since later lines are skipped.
  if (version && *version != kDockLayoutVersion) {
    DockLayoutReading old;
    old.status = DockLayoutReading::Status::OLD;
    old.problem = "version " + std::to_string(*version) + ", this Studio reads version " +
                  std::to_string(kDockLayoutVersion);
    return old;
  }
  if (failed) return error;
  if (!version) return Damaged(0, "no version");
  if (nodes.empty() || !open_splits.empty()) return Damaged(line_number, "the tree is incomplete");
  DockLayout layout = DockLayout::FromPreorder(std::move(nodes));
  if (!layout.Valid()) {
    return Damaged(line_number,
                   "the tree needs one central workspace, no empty pane, each window once and a "
                   "shown tab in range");
  }
  DockLayoutReading reading;
  reading.status = DockLayoutReading::Status::OK;
  reading.layout = std::move(layout);
  return reading;
}

std::map<uint32_t, DockLayoutReading> ReadDockLayoutSections(std::string_view text) {
  std::map<uint32_t, DockLayoutReading> readings;
  std::optional<uint32_t> current;
  size_t body_start = 0, body_end = 0;
  auto finish = [&] {
    if (current)
      readings[*current] = ReadDockLayoutLines(text.substr(body_start, body_end - body_start));
    current.reset();
  };
  ForEachLine(text, [&](std::string_view line) {
    const size_t line_start = static_cast<size_t>(line.data() - text.data());
    if (!line.empty() && line.front() == '[') {
      finish();
      if (line.size() > kDockHeaderPrefix.size() &&
          line.substr(0, kDockHeaderPrefix.size()) == kDockHeaderPrefix && line.back() == ']') {
        // A name that is not an ID leaves `current` empty, so that section is skipped and gets no
        // reading.
        current = ParseDockSectionName(
            line.substr(kDockHeaderPrefix.size(), line.size() - kDockHeaderPrefix.size() - 1));
        body_start = body_end = line_start + line.size();
      }
      return;
    }
    if (current) body_end = line_start + line.size();
  });
  // No header follows the last section, so it is closed here.
  finish();
  return readings;
}

}  // namespace kinevo::studio
