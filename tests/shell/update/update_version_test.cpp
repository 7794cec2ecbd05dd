/*
 * Checks how version texts are parsed and ranked, and how the running version is put into endpoint
 * templates. Parsing is strict, while announced versions may carry leading v letters that are
 * removed first. Ranking decides whether an announcement counts as an update, and it also orders
 * build metadata, which standard SemVer precedence ignores.
 */
#include <gtest/gtest.h>

#include "shell/core/update_endpoint.h"
#include "shell/core/update_semver.h"

using namespace orvane_desktop::update;

TEST(SemVer, ParsesOnlyStrictVersions) {
    // canonical is compared only for accepted texts; rejected ones leave it empty.
    struct Case { const char* text; bool ok; const char* canonical; };
    const Case cases[] = {
        {"0.2.7", true, "0.2.7"},
        {"1.0.0-rc.1+build.5", true, "1.0.0-rc.1+build.5"},
        {"1.0.0+5", true, "1.0.0+5"},
        {"1.0.0-0a.x-y", true, "1.0.0-0a.x-y"},
        {"1.0", false, ""},
        {"1.0.0.0", false, ""},
        {"01.0.0", false, ""},
        {"1.0.0-01", false, ""},  // numeric pre-release with a leading zero
        {"1.0.0+01", true, "1.0.0+01"},  // allowed in build metadata
        {"1.0.0-", false, ""},
        {"1.0.0-a..b", false, ""},
        {"1.0.0-a_b", false, ""},
        {"1.0.0'", false, ""},
        {"v1.0.0", false, ""},
        {" 1.0.0", false, ""},
        {"99999999999999999999.0.0", false, ""},
        {"18446744073709551615.0.0", true, "18446744073709551615.0.0"},
    };
    for (const auto& c : cases) {
        // Each number has to fit 64 unsigned bits: 18446744073709551615 is the largest accepted,
        // and twenty nines overflow and are refused.
        auto v = parse_semver(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (v && c.ok) {
            EXPECT_EQ(v->to_string(), c.canonical);
        }
    }
    // More than one v may be removed, whereas parse_semver by itself refuses even one.
    EXPECT_EQ(parse_announced_version("vv0.2.8")->to_string(), "0.2.8");
}

TEST(SemVer, RanksAnnouncedVersionsAgainstTheRunningOne) {
    const auto running = *parse_semver("0.2.7");
    struct Case { const char* announced; bool update; };
    // 0.2.7+5 beats 0.2.7 through its build part alone, and 0.10.0 beats it because fields compare
    // as numbers, 10 against 2.
    const Case cases[] = {
        {"0.2.7", false}, {"0.2.6", false}, {"0.2.7-rc.1", false},
        {"0.2.8", true}, {"v0.2.8", true}, {"0.2.7+5", true}, {"0.10.0", true}, {"1.0.0-alpha", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_versions(*parse_announced_version(c.announced), running) > 0, c.update) << c.announced;
}

TEST(SemVer, PreReleasePrecedenceFollowsSemVer) {
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.0+1", "1.0.0+2",
                             "1.0.0+002", "1.0.0+10", "1.0.0+10.a"};
    // Each entry must rank below its neighbour. Numeric parts compare by value, so beta.2 precedes
    // beta.11; in build metadata 2 and 002 are equal in value and the longer spelling ranks
    // higher.
    for (size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_LT(compare_versions(*parse_semver(ordered[i]), *parse_semver(ordered[i + 1])), 0)
            << ordered[i] << " < " << ordered[i + 1];
}

TEST(Endpoint, FillsTemplateInBothForms) {
    const char* tmpl = "https://updates.example/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}";
    EXPECT_EQ(expand_endpoint(tmpl, "0.2.7", "windows", "x86_64", "unknown"),
              "https://updates.example/v1/desktop/update/windows/x86_64/0.2.7");
    EXPECT_EQ(expand_endpoint(tmpl, "0.2.7", "linux", "x86_64", "unknown"),
              "https://updates.example/v1/desktop/update/linux/x86_64/0.2.7");
    // Placeholders are recognised with plain or percent-encoded braces, even mixed in one
    // template.
    EXPECT_EQ(expand_endpoint("https://h/%7B%7Bcurrent_version%7D%7D?k={{bundle_type}}", "1.0.0+5", "linux", "x86_64",
                              "nsis"),
              "https://h/1.0.0%2B5?k=nsis");
    // Encoding works byte by byte, so a two-byte UTF-8 character gives two escapes.
    EXPECT_EQ(percent_encode_version(std::string("a\x01\x7f\xc3\xa9+", 6)), "a%01%7F%C3%A9%2B");
}
