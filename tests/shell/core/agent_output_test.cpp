#include <gtest/gtest.h>

#include "shell/core/agent_output.h"

namespace orvane_desktop {
namespace {

std::vector<std::string> hrefs(const std::vector<AbsoluteUrl>& found) {
  std::vector<std::string> out;
  for (const auto& u : found) out.push_back(u.href);
  return out;
}

TEST(ReadyLine, AnyAbsoluteUrlIsLoadedAsTheStandardSerialisesIt) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"ORVANE_LOCAL_READY http://127.0.0.1:8765/", "http://127.0.0.1:8765/"},
      {"ORVANE_LOCAL_READY  http://127.0.0.1:8765/app?x=1#y \t", "http://127.0.0.1:8765/app?x=1#y"},
      {"ORVANE_LOCAL_READY http://localhost:9000", "http://localhost:9000/"},
      {"ORVANE_LOCAL_READY HTTP://LocalHost:9000/Path", "http://localhost:9000/Path"},
      {"ORVANE_LOCAL_READY http://[::1]:9000/", "http://[::1]:9000/"},
      {"ORVANE_LOCAL_READY http://127.0.0.1:80/x", "http://127.0.0.1/x"},
      {"ORVANE_LOCAL_READY http://127.0.0.1:8765/\xE2\x80\x83",
       "http://127.0.0.1:8765/"},  // U+2003 trimmed
      // What the agent announces is its own business: other hosts, schemes and paths load too,
      // percent-encoded where the standard encodes.
      {"ORVANE_LOCAL_READY http://127.0.0.2:8765/", "http://127.0.0.2:8765/"},
      {"ORVANE_LOCAL_READY http://127.0.0.1:8765/caf\xC3\xA9", "http://127.0.0.1:8765/caf%C3%A9"},
      {"ORVANE_LOCAL_READY http://127.0.0.1/a b?c d#e f", "http://127.0.0.1/a%20b?c%20d#e%20f"},
      {"ORVANE_LOCAL_READY https://example.com/", "https://example.com/"},
      {"ORVANE_LOCAL_READY http://10.0.0.5:8080/", "http://10.0.0.5:8080/"},
      {"ORVANE_LOCAL_READY http://user@127.0.0.1:1/", "http://user@127.0.0.1:1/"},
      {"ORVANE_LOCAL_READY http:127.0.0.1/", "http://127.0.0.1/"},
      {"ORVANE_LOCAL_READY http://127.0.0.1\\a\\..\\b", "http://127.0.0.1/b"},
      {"ORVANE_LOCAL_READY file:///srv/page.html", "file:///srv/page.html"},
      {"ORVANE_LOCAL_READY orvane-update://now", "orvane-update://now"},
      // Not absolute URLs, or not ready lines.
      {"ORVANE_LOCAL_READY ", std::nullopt},
      {"ORVANE_LOCAL_READY /relative/path", std::nullopt},
      {"ORVANE_LOCAL_READY 127.0.0.1:8765/", std::nullopt},
      {"ORVANE_LOCAL_READY http://", std::nullopt},
      {"ORVANE_LOCAL_READY http://127.0.0.1:99999/", std::nullopt},
      {"ORVANE_LOCAL_READY http://127.0.0.1:80a/", std::nullopt},
      {"ORVANE_LOCAL_READY http://256.0.0.1/", std::nullopt},
      {"ORVANE_LOCAL_READY\thttp://127.0.0.1:1/", std::nullopt},
      {"orvane_local_ready http://127.0.0.1:1/", std::nullopt},
      {" ORVANE_LOCAL_READY http://127.0.0.1:1/", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const auto got = parse_ready_line(line);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (got) {
      EXPECT_EQ(got->href, *expected);
    }
  }
}

TEST(ReadyLine, TheAgentsOriginIsTheOriginOfItsUrl) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"http://127.0.0.1:8765/a", "http://127.0.0.1:8765"},
      {"http://127.0.0.2:8765/caf\xC3\xA9", "http://127.0.0.2:8765"},
      {"HTTPS://Example.COM:443/x", "https://example.com"},
      {"http://user:pw@[::1]:80/", "http://[::1]"},
      // Opaque origins: no page is of the agent's origin then.
      {"file:///srv/page.html", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"orvane://localhost/index.html", std::nullopt},
  };
  for (const auto& [url, origin] : cases) {
    const auto got = parse_ready_line(std::string(kReadyMarker) + url);
    ASSERT_TRUE(got) << url;
    EXPECT_EQ(got->origin, origin) << url;
  }
}

TEST(AgentOutputScanner, FindsEveryReadyLineAcrossChunks) {
  AgentOutputScanner s;
  std::vector<std::string> got;
  const std::string stream =
      "starting\nORVANE_LOCAL_READY http://127.0.0.1:1/a\r\nnoise \xC3\xA9\n"
      "ORVANE_LOCAL_READY http://127.0.0.1:2/b\nORVANE_LOCAL_READY http://127.0.0.1:3/c";
  for (size_t i = 0; i < stream.size(); i += 7) {  // odd chunk size splits lines and characters
    for (auto& u : hrefs(s.feed(std::string_view(stream).substr(i, 7)))) got.push_back(u);
  }
  for (auto& u : hrefs(s.finish())) got.push_back(u);  // last line without a line feed
  EXPECT_EQ(got, (std::vector<std::string>{"http://127.0.0.1:1/a", "http://127.0.0.1:2/b",
                                           "http://127.0.0.1:3/c"}));
  EXPECT_FALSE(s.ended());
}

TEST(AgentOutputScanner, ALineThatIsNotUtf8EndsTheReading) {
  const std::string good = "ORVANE_LOCAL_READY http://127.0.0.1:4/ok\n";
  const std::string after = "ORVANE_LOCAL_READY http://127.0.0.1:5/after\n";
  const std::string bad_lines[] = {
      "\xFF\xFE not utf-8\n",
      "ORVANE_LOCAL_READY http://127.0.0.1:1/\xC0\xAF\n",             // overlong encoding
      "ORVANE_LOCAL_READY http://127.0.0.1:1/\xED\xA0\x80\n",         // surrogate
      "cut short \xE2\x82\n",                                         // incomplete sequence
      std::string(5000, 'x') + "\xFF" + std::string(10, 'y') + "\n",  // beyond the bound
  };
  for (const std::string& bad : bad_lines) {
    SCOPED_TRACE(bad.substr(0, 40));
    const std::string stream = good + bad + after;
    for (size_t step : {size_t(1), size_t(3), stream.size()}) {
      AgentOutputScanner s(1024);
      std::vector<std::string> got;
      for (size_t i = 0; i < stream.size(); i += step)
        for (auto& u : hrefs(s.feed(std::string_view(stream).substr(i, step)))) got.push_back(u);
      EXPECT_TRUE(s.finish().empty());
      EXPECT_EQ(got, std::vector<std::string>{"http://127.0.0.1:4/ok"});
      EXPECT_TRUE(s.ended());
    }
  }
  // A last line without a line feed that stops inside a character ends it too.
  AgentOutputScanner t;
  EXPECT_TRUE(t.feed("tick \xE2\x82").empty());
  EXPECT_TRUE(t.finish().empty());
  EXPECT_TRUE(t.ended());
}

// A ready line longer than the reader's buffer is read whole: a data: URL of 80 KiB is an
// ordinary page, and one of a few MiB is longer than some web views take at all.
TEST(AgentOutputScanner, LongLinesAreReadWhole) {
  const std::string next = "ORVANE_LOCAL_READY http://127.0.0.1:7/next\n";
  for (const size_t url_bytes : {size_t(80) << 10, size_t(3) << 20}) {
    SCOPED_TRACE(url_bytes);
    const std::string url = "data:text/html," + std::string(url_bytes - 15, 'a');
    const std::string stream = "starting\n" + std::string(kReadyMarker) + url + "\r\n" + next;
    AgentOutputScanner s;
    std::vector<std::string> got;
    for (size_t i = 0; i < stream.size(); i += 8192)  // as the reader's buffer hands them over
      for (auto& u : hrefs(s.feed(std::string_view(stream).substr(i, 8192)))) got.push_back(u);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == url);  // not printed: megabytes
    EXPECT_EQ(got[1], "http://127.0.0.1:7/next");
  }
}

TEST(AgentOutputScanner, OverlongLinesAreDroppedWhole) {
  // A line over the bound (its CR counted, its LF not) is dropped, not read from its middle: what
  // follows the bound on it is skipped too, and the next line counts.
  const auto ready = [](size_t bytes) {  // a ready line of exactly that many bytes
    const std::string head = "ORVANE_LOCAL_READY http://127.0.0.1:5/";
    return head + std::string(bytes - head.size(), 'a');
  };
  const std::string next = "ORVANE_LOCAL_READY http://127.0.0.1:6/\n";
  const std::pair<std::string, bool> cases[] = {
      {ready(64), true},
      {ready(63) + "\r", true},
      {ready(65), false},
      {ready(64) + "\r", false},
      {ready(138), false},
      {std::string(70, 'x') + "ORVANE_LOCAL_READY http://127.0.0.1:9/tail", false},
  };
  for (const auto& [line, read] : cases) {
    SCOPED_TRACE(line);
    const std::string stream = line + "\n" + next;
    for (size_t step : {size_t(1), size_t(7), stream.size()}) {
      AgentOutputScanner t(64);
      std::vector<std::string> got;
      for (size_t i = 0; i < stream.size(); i += step)
        for (auto& u : hrefs(t.feed(std::string_view(stream).substr(i, step)))) got.push_back(u);
      std::vector<std::string> expected{"http://127.0.0.1:6/"};
      if (read) expected.insert(expected.begin(), parse_ready_line(line)->href);
      EXPECT_EQ(got, expected) << step;
      EXPECT_FALSE(t.ended());
    }
  }
}

}  // namespace
}  // namespace orvane_desktop
