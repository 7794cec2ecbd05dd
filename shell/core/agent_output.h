#pragma once
// Reading the agent's standard output: lines, the ready-line marker and the announced URL.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/absolute_url.h"

namespace orvane_desktop {

// "ORVANE_LOCAL_READY" and one blank, case-sensitive.
inline constexpr std::string_view kReadyMarker = "ORVANE_LOCAL_READY ";

// The URL of one line (without its line end), or nullopt when the line is not a ready line or
// what follows the marker, trimmed of white space, is no absolute URL.
std::optional<AbsoluteUrl> parse_ready_line(std::string_view line);

// The longest line read whole, not counting its line feed: far above any URL a web view loads in
// reasonable time (this one takes a data: URL of 8 MiB at once, one of 64 MiB only slowly), and a
// bound on what an agent that writes without end makes the shell hold.
inline constexpr size_t kMaxAgentLineBytes = size_t(64) << 20;

// Splits the byte stream into lines and collects the URLs of the ready lines, in order. A line
// that is not UTF-8 ends the reading: nothing after it is acted on, though the caller goes on
// draining the pipe so that the agent never writes into a closed one. A line longer than the
// bound is dropped whole, up to its line feed (its UTF-8 is still checked), and the next line is
// read as usual.
class AgentOutputScanner {
 public:
  explicit AgentOutputScanner(size_t max_line_bytes = kMaxAgentLineBytes)
      : max_line_(max_line_bytes) {}

  std::vector<AbsoluteUrl> feed(std::string_view bytes);
  // End of the stream: a last line without a line feed still counts.
  std::vector<AbsoluteUrl> finish();
  bool ended() const { return ended_; }

 private:
  void take(std::string_view piece);
  void end_line(std::vector<AbsoluteUrl>& out);
  void release_line();

  static constexpr size_t kKeptLineCapacity = 8192;

  size_t max_line_;
  std::string line_;
  bool overlong_ = false;
  std::string utf8_carry_;  // an incomplete UTF-8 sequence at the end of the piece so far
  bool utf8_bad_ = false;
  bool ended_ = false;
};

}  // namespace orvane_desktop
