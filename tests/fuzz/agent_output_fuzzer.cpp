// The agent's standard output as the shell reads it: the bytes fed in pieces whose sizes come from
// the input, with the shell's line bound and with a small one. Feeding in pieces finds the same
// ready URLs, and ends the reading at the same place, as feeding at once and as reading the lines
// whole; every URL found reads back as itself with the same origin, which is the origin browsers
// give it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/absolute_url.h"
#include "shell/core/agent_output.h"
#include "shell/core/url_origin.h"
#include "shell/core/utf8_text.h"

namespace {

using orvane_desktop::AbsoluteUrl;
using orvane_desktop::AgentOutputScanner;

void Append(std::vector<AbsoluteUrl>& all, std::vector<AbsoluteUrl> more) {
  for (AbsoluteUrl& url : more) {
    const auto again = orvane_desktop::parse_absolute_url(url.href);
    if (!again || again->href != url.href || again->origin != url.origin) std::abort();
    if (url.origin && orvane_desktop::url_origin(url.href) != url.origin) std::abort();
    all.push_back(std::move(url));
  }
}

struct WholeLines {
  std::vector<std::string> hrefs;
  bool ended = false;
};

// The lines cut whole at their line feeds (a last one without its line feed too): the first that
// is not UTF-8 ends the reading, one longer than the bound is skipped, and each other is read as a
// ready line without its one CR.
WholeLines ReadWhole(std::string_view bytes, size_t bound) {
  WholeLines out;
  while (!bytes.empty()) {
    const size_t lf = bytes.find('\n');
    std::string_view line = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    if (!orvane_desktop::is_valid_utf8(line)) {
      out.ended = true;
      break;
    }
    if (line.size() > bound) continue;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto url = orvane_desktop::parse_ready_line(line))
      out.hrefs.push_back(std::move(url->href));
  }
  return out;
}

bool Same(const std::vector<AbsoluteUrl>& a, const std::vector<AbsoluteUrl>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].href != b[i].href || a[i].origin != b[i].origin) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t step = size_t(data[0] % 31) + 1;  // piece size
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  orvane_desktop::parse_ready_line(bytes);
  for (size_t bound : {size_t(0), size_t(48)}) {
    const auto make = [bound] { return bound ? AgentOutputScanner(bound) : AgentOutputScanner(); };
    AgentOutputScanner whole = make();
    std::vector<AbsoluteUrl> at_once;
    Append(at_once, whole.feed(bytes));
    Append(at_once, whole.finish());
    AgentOutputScanner pieces = make();
    std::vector<AbsoluteUrl> in_pieces;
    for (size_t at = 0; at < bytes.size(); at += step)
      Append(in_pieces, pieces.feed(bytes.substr(at, step)));
    Append(in_pieces, pieces.finish());
    if (!Same(at_once, in_pieces) || whole.ended() != pieces.ended()) std::abort();
    const WholeLines expected =
        ReadWhole(bytes, bound ? bound : orvane_desktop::kMaxAgentLineBytes);
    if (expected.ended != whole.ended() || expected.hrefs.size() != at_once.size()) std::abort();
    for (size_t i = 0; i < at_once.size(); ++i)
      if (expected.hrefs[i] != at_once[i].href) std::abort();
  }
  return 0;
}
