// Settings text: the sections of the settings file, read and written line by line. A carriage
// return at the end of a line is dropped, so files with Windows line ends read the same.
#include "studio/ux/settings_text.h"

#include <kinevo/kinevo.h>

#include <cerrno>
#include <climits>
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
  void Set(std::string_view key, std::string_view value) {
    auto it = index_.find(std::string(key));
    if (it != index_.end()) {
      entries_[it->second].second = value;
      return;
    }
    index_.emplace(std::string(key), entries_.size());
    entries_.emplace_back(std::string(key), std::string(value));
  }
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
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    pos = end + 1;
  }
}

bool CheckSectionName(std::string_view name) {
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') return true;
  kvu_error("Section must be enclosed in square brackets.");
  return false;
}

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
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    map.Set(line.substr(0, eq), line.substr(eq + 1));
  });
  return map;
}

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
  errno = 0;
  long parsed = std::strtol(begin, &end, 10);
  if (end == begin) throw std::invalid_argument("invalid stoi argument");
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) {
    throw std::out_of_range("stoi argument out of range");
  }
  return static_cast<int>(parsed);
}

int LookupInt(const SectionMap& map, const std::string& key, int def) {
  const std::string* value = map.Find(key);
  return value ? ParseInt(*value) : def;
}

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

std::string ComposeSettingsText(std::string_view old_text, std::string_view imgui_text,
                                GuiTheme theme) {
  std::string out(imgui_text);
  SectionMap ux = ParseSection(old_text, kUxSection);
  ux.Set(kThemeKey, std::to_string(static_cast<int>(theme)));
  WriteSection(out, kUxSection, ux);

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

}  // namespace kinevo::studio
