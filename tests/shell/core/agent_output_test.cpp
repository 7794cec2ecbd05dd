#include <gtest/gtest.h>

#include "shell/core/agent_output.h"

namespace orvane_desktop {
namespace {

std::vector<std::string> urls(const std::vector<LoopbackUrl>& found) {
    std::vector<std::string> out;
    for (const auto& u : found) out.push_back(u.url);
    return out;
}

TEST(ReadyLine, AcceptsOnlyHttpOnLoopback) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"ORVANE_LOCAL_READY http://127.0.0.1:8765/", "http://127.0.0.1:8765/"},
        {"ORVANE_LOCAL_READY  http://127.0.0.1:8765/app?x=1#y \t", "http://127.0.0.1:8765/app?x=1#y"},
        {"ORVANE_LOCAL_READY http://localhost:9000", "http://localhost:9000/"},
        {"ORVANE_LOCAL_READY HTTP://LocalHost:9000/Path", "http://localhost:9000/Path"},
        {"ORVANE_LOCAL_READY http://[::1]:9000/", "http://[::1]:9000/"},
        {"ORVANE_LOCAL_READY http://127.0.0.1:80/x", "http://127.0.0.1/x"},
        {"ORVANE_LOCAL_READY http://127.0.0.1:8765/\xE2\x80\x83", "http://127.0.0.1:8765/"},  // U+2003 trimmed
        {"ORVANE_LOCAL_READY ", std::nullopt},
        {"ORVANE_LOCAL_READY /relative/path", std::nullopt},
        {"ORVANE_LOCAL_READY\thttp://127.0.0.1:1/", std::nullopt},
        {"orvane_local_ready http://127.0.0.1:1/", std::nullopt},
        {" ORVANE_LOCAL_READY http://127.0.0.1:1/", std::nullopt},
        {"ORVANE_LOCAL_READY https://127.0.0.1:1/", std::nullopt},
        {"ORVANE_LOCAL_READY http://example.com/", std::nullopt},
        {"ORVANE_LOCAL_READY http://10.0.0.5:8080/", std::nullopt},
        {"ORVANE_LOCAL_READY http://127.0.0.1.evil.com/", std::nullopt},
        {"ORVANE_LOCAL_READY http://127.0.0.1@evil.com/", std::nullopt},
        {"ORVANE_LOCAL_READY http://evil.com@127.0.0.1/", std::nullopt},
        {"ORVANE_LOCAL_READY http://127.0.0.1\\@evil.com/", std::nullopt},
        {"ORVANE_LOCAL_READY http://127.0.0.1:99999/", std::nullopt},
        {"ORVANE_LOCAL_READY http://127.0.0.1:80a/", std::nullopt},
        {"ORVANE_LOCAL_READY http://127.0.0.1/a b", std::nullopt},
        {"ORVANE_LOCAL_READY javascript:alert(1)", std::nullopt},
        {"ORVANE_LOCAL_READY file:///etc/passwd", std::nullopt},
        {"ORVANE_LOCAL_READY orvane-update://now", std::nullopt},
        {"ORVANE_LOCAL_READY http:127.0.0.1/", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        const auto got = parse_ready_line(line);
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (got) {
            EXPECT_EQ(got->url, *expected);
        }
    }
    EXPECT_EQ(parse_ready_line("ORVANE_LOCAL_READY http://127.0.0.1:8765/a")->origin, "http://127.0.0.1:8765");
}

TEST(AgentOutputScanner, FindsEveryReadyLineAcrossChunks) {
    AgentOutputScanner s;
    std::vector<std::string> got;
    const std::string stream =
        "starting\nORVANE_LOCAL_READY http://127.0.0.1:1/a\r\nnoise\n"
        "ORVANE_LOCAL_READY http://127.0.0.1:2/b\nORVANE_LOCAL_READY http://127.0.0.1:3/c";
    for (size_t i = 0; i < stream.size(); i += 7) {  // odd chunk size splits lines and markers
        for (auto& u : urls(s.feed(std::string_view(stream).substr(i, 7)))) got.push_back(u);
    }
    for (auto& u : urls(s.finish())) got.push_back(u);  // last line without a line feed
    EXPECT_EQ(got, (std::vector<std::string>{"http://127.0.0.1:1/a", "http://127.0.0.1:2/b",
                                             "http://127.0.0.1:3/c"}));
}

TEST(AgentOutputScanner, SkipsBadLinesAndKeepsReading) {
    AgentOutputScanner s(1024);
    std::string stream = "\xFF\xFE not utf-8\n";
    stream += "ORVANE_LOCAL_READY http://127.0.0.1:1/\xC0\xAF\n";             // overlong encoding
    stream += std::string(5000, 'x') + "ORVANE_LOCAL_READY http://127.0.0.1:9/long\n";  // over the bound
    stream += "ORVANE_LOCAL_READY http://example.com/\n";
    stream += "ORVANE_LOCAL_READY http://127.0.0.1:4/ok\n";
    EXPECT_EQ(urls(s.feed(stream)), std::vector<std::string>{"http://127.0.0.1:4/ok"});
    EXPECT_TRUE(s.finish().empty());

    // An overlong line that began with the marker is dropped whole, not read from its middle.
    AgentOutputScanner t(64);
    const std::string marker_then_long =
        "ORVANE_LOCAL_READY http://127.0.0.1:5/" + std::string(100, 'a') + "\nORVANE_LOCAL_READY http://127.0.0.1:6/\n";
    EXPECT_EQ(urls(t.feed(marker_then_long)), std::vector<std::string>{"http://127.0.0.1:6/"});
}

}  // namespace
}  // namespace orvane_desktop
