#include "shell/core/agent_output.h"

#include "shell/core/utf8_text.h"

namespace orvane_desktop {

namespace {

// Whether the bytes could still become one UTF-8 sequence: a lead byte and fewer continuation
// bytes than it needs, each within the range the standard allows at its place.
bool is_utf8_sequence_start(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b(0) >= 0xC2 && b(0) <= 0xDF)
    need = 2;
  else if (b(0) >= 0xE0 && b(0) <= 0xEF)
    need = 3, lo = b(0) == 0xE0 ? 0xA0 : 0x80, hi = b(0) == 0xED ? 0x9F : 0xBF;
  else if (b(0) >= 0xF0 && b(0) <= 0xF4)
    need = 4, lo = b(0) == 0xF0 ? 0x90 : 0x80, hi = b(0) == 0xF4 ? 0x8F : 0xBF;
  else
    return false;
  if (s.size() >= need) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    if (i == 1 ? (b(i) < lo || b(i) > hi) : (b(i) & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<AbsoluteUrl> parse_ready_line(std::string_view line) {
  if (line.substr(0, kReadyMarker.size()) != kReadyMarker) return std::nullopt;
  if (!is_valid_utf8(line)) return std::nullopt;
  const std::string_view text = trim_unicode_white_space(line.substr(kReadyMarker.size()));
  if (text.empty()) return std::nullopt;
  return parse_absolute_url(text);
}

// A long line's memory goes back once it is done with, rather than staying with the scanner for
// the rest of the run.
void AgentOutputScanner::release_line() {
  if (line_.capacity() > kKeptLineCapacity)
    std::string().swap(line_);
  else
    line_.clear();
}

// One piece of the current line: kept while the line is within the bound, and checked as UTF-8
// in any case.
void AgentOutputScanner::take(std::string_view piece) {
  if (!overlong_) {
    if (piece.size() > max_line_ - line_.size()) {  // line_ never holds more than the bound
      overlong_ = true;
      release_line();
    } else {
      line_.append(piece);
    }
  }
  if (utf8_bad_) return;
  utf8_carry_.append(piece);
  std::string_view rest = utf8_carry_;
  while (!rest.empty()) {
    size_t pos = 0;
    if (decode_utf8_at(rest, pos)) {
      rest.remove_prefix(pos);
    } else {
      utf8_bad_ = !is_utf8_sequence_start(rest);
      break;
    }
  }
  utf8_carry_ = utf8_bad_ ? std::string() : std::string(rest);
}

std::vector<AbsoluteUrl> AgentOutputScanner::feed(std::string_view bytes) {
  std::vector<AbsoluteUrl> out;
  while (!bytes.empty() && !ended_) {
    const size_t lf = bytes.find('\n');
    take(bytes.substr(0, lf));
    if (lf == std::string_view::npos) break;
    end_line(out);
    bytes.remove_prefix(lf + 1);
  }
  return out;
}

std::vector<AbsoluteUrl> AgentOutputScanner::finish() {
  std::vector<AbsoluteUrl> out;
  if (!ended_ && (!line_.empty() || overlong_ || !utf8_carry_.empty() || utf8_bad_)) end_line(out);
  return out;
}

void AgentOutputScanner::end_line(std::vector<AbsoluteUrl>& out) {
  if (utf8_bad_ || !utf8_carry_.empty()) {
    ended_ = true;
  } else if (!overlong_) {
    std::string_view line = line_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto url = parse_ready_line(line)) out.push_back(std::move(*url));
  }
  release_line();
  overlong_ = false;
  utf8_carry_.clear();
  utf8_bad_ = false;
}

}  // namespace orvane_desktop
