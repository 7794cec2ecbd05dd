// The agent's standard output as the shell reads it: the bytes fed in pieces whose sizes come from
// the input, with the shell's line bound and with a small one. Feeding in pieces finds the same
// ready URLs as feeding at once, and every URL found is an http URL on a loopback host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell/core/agent_output.h"
#include "shell/core/url_origin.h"

namespace {

using orvane_desktop::AgentOutputScanner;
using orvane_desktop::LoopbackUrl;

void Append(std::vector<LoopbackUrl>& all, std::vector<LoopbackUrl> more) {
  for (LoopbackUrl& url : more) {
    if (url.url.rfind("http://", 0) != 0) std::abort();
    if (orvane_desktop::url_origin(url.url) != url.origin) std::abort();
    all.push_back(std::move(url));
  }
}

bool Same(const std::vector<LoopbackUrl>& a, const std::vector<LoopbackUrl>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].url != b[i].url || a[i].origin != b[i].origin) return false;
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
    std::vector<LoopbackUrl> at_once;
    Append(at_once, whole.feed(bytes));
    Append(at_once, whole.finish());
    AgentOutputScanner pieces = make();
    std::vector<LoopbackUrl> in_pieces;
    for (size_t at = 0; at < bytes.size(); at += step)
      Append(in_pieces, pieces.feed(bytes.substr(at, step)));
    Append(in_pieces, pieces.finish());
    if (!Same(at_once, in_pieces)) std::abort();
  }
  return 0;
}
