#pragma once
// Reading the agent's standard output: lines, the ready-line marker and the announced URL.

#include <string>
#include <string_view>
#include <vector>
#include <optional>

#include "shell/core/url_origin.h"

namespace orvane_desktop {

// "ORVANE_LOCAL_READY" and one blank, case-sensitive.
inline constexpr std::string_view kReadyMarker = "ORVANE_LOCAL_READY ";

// The URL of one line (without its line end), or nullopt when the line is not a ready line or
// its URL is not an http URL on a loopback host.
std::optional<LoopbackUrl> parse_ready_line(std::string_view line);

// Splits the byte stream into lines and collects the URLs of the ready lines, in order. Lines
// longer than the bound are dropped up to their line feed, and lines that are not UTF-8 are
// skipped, so the reader can keep draining the pipe whatever the agent writes.
class AgentOutputScanner {
public:
    explicit AgentOutputScanner(size_t max_line_bytes = 64 * 1024) : max_line_(max_line_bytes) {}

    std::vector<LoopbackUrl> feed(std::string_view bytes);
    // End of the stream: a last line without a line feed still counts.
    std::vector<LoopbackUrl> finish();

private:
    void end_line(std::vector<LoopbackUrl>& out);

    size_t max_line_;
    std::string line_;
    bool overlong_ = false;
};

}  // namespace orvane_desktop
