#include "shell/core/agent_output.h"

#include "shell/core/utf8_text.h"

namespace orvane_desktop {

std::optional<LoopbackUrl> parse_ready_line(std::string_view line) {
    if (line.substr(0, kReadyMarker.size()) != kReadyMarker) return std::nullopt;
    if (!is_valid_utf8(line)) return std::nullopt;
    return parse_loopback_http_url(trim_unicode_white_space(line.substr(kReadyMarker.size())));
}

std::vector<LoopbackUrl> AgentOutputScanner::feed(std::string_view bytes) {
    std::vector<LoopbackUrl> out;
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lf);
        if (!overlong_) {
            if (line_.size() + piece.size() > max_line_) {
                overlong_ = true;
                line_.clear();
            } else {
                line_.append(piece);
            }
        }
        if (lf == std::string_view::npos) break;
        end_line(out);
        bytes.remove_prefix(lf + 1);
    }
    return out;
}

std::vector<LoopbackUrl> AgentOutputScanner::finish() {
    std::vector<LoopbackUrl> out;
    if (!line_.empty() && !overlong_) end_line(out);
    line_.clear();
    overlong_ = false;
    return out;
}

void AgentOutputScanner::end_line(std::vector<LoopbackUrl>& out) {
    if (!overlong_) {
        std::string_view line = line_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (is_valid_utf8(line)) {
            if (auto url = parse_ready_line(line)) out.push_back(std::move(*url));
        }
    }
    line_.clear();
    overlong_ = false;
}

}  // namespace orvane_desktop
