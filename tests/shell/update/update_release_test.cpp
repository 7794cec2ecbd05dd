/*
 * Pins how the JSON release description is parsed and how a package is picked from it.
 * parse_release_description returns a variant, and the tests look into it through valid(), which
 * gives null for anything but a description. A parsed description then goes to choose_package with
 * an operating system, an architecture and an installer kind that may be empty.
 */
#include <gtest/gtest.h>

#include "shell/core/update_release.h"

using namespace orvane_desktop::update;

namespace {

// The pointer leads into r, so it is good only as long as r lives. A temporary may be passed only
// when the pointer is used up within the same expression, as the table test does.
const ReleaseDescription* valid(const ReleaseParseResult& r) { return std::get_if<ReleaseDescription>(&r); }

}  // namespace

TEST(ReleaseDescription, ValidatesKeysAndTypes) {
    struct Case { const char* body; bool ok; };
    // Each row changes little from an accepted body, so the cause of a refusal is plain. "name"
    // may stand in for "version", but both together are refused even when equal. Null notes or
    // dates count as absent, whereas a wrong type or an impossible day such as 30 February fails.
    // Unknown keys inside a platform entry are ignored.
    const Case cases[] = {
        {R"({"version":"0.2.8","url":"https://h/p","signature":"s"})", true},
        {R"({"name":"v0.2.8","url":"https://h/p","signature":"s"})", true},
        {R"({"version":"0.2.8","name":"0.2.8","url":"https://h/p","signature":"s"})", false},
        {R"({"version":"0.2","url":"https://h/p","signature":"s"})", false},
        {R"({"version":8,"url":"https://h/p","signature":"s"})", false},
        {R"({"url":"https://h/p","signature":"s"})", false},
        {R"({"version":"0.2.8","signature":"s"})", false},
        {R"({"version":"0.2.8","url":"https://h/p"})", false},
        {R"({"version":"0.2.8","url":"not a url","signature":"s"})", false},
        {R"({"version":"0.2.8","notes":null,"pub_date":null,"url":"https://h/p","signature":"s"})", true},
        {R"({"version":"0.2.8","notes":5,"url":"https://h/p","signature":"s"})", false},
        {R"({"version":"0.2.8","pub_date":"2026-12-14T06:00:00.5+01:00","url":"https://h/p","signature":"s"})", true},
        {R"({"version":"0.2.8","pub_date":"2026-02-30T06:00:00Z","url":"https://h/p","signature":"s"})", false},
        {R"({"version":"0.2.8","pub_date":"yesterday","url":"https://h/p","signature":"s"})", false},
        {R"({"version":"0.2.8","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s","x":1}}})", true},
        {R"({"version":"0.2.8","platforms":{"linux-x86_64":{"url":"https://h/p"}}})", false},
        {R"({"version":"0.2.8","platforms":[]})", false},
        {R"([1,2])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid(parse_release_description(c.body)) != nullptr, c.ok) << c.body;
    // Text that is not JSON has its own alternative in the result, so a caller can tell it from
    // JSON of the wrong shape.
    EXPECT_TRUE(std::holds_alternative<NotJsonError>(parse_release_description("<html>")));
}

TEST(ReleaseDescription, RepeatedKeyCountsWithItsLastValue) {
    // Taking the first value would give 0.1.0.
    auto r = parse_release_description(R"({"version":"0.1.0","version":"0.2.9","url":"https://h/p","signature":"s"})");
    ASSERT_TRUE(valid(r));
    EXPECT_EQ(valid(r)->version.to_string(), "0.2.9");
}

TEST(ReleaseDescription, ChoosesThePlatformEntryExactly) {
    auto r = parse_release_description(R"({"version":"0.2.8","url":"https://h/flat","signature":"f","platforms":{
        "linux-x86_64":{"url":"https://h/plain","signature":"p"},
        "linux-x86_64-nsis":{"url":"https://h/nsis","signature":"n"},
        "Linux-X86_64-msi":{"url":"https://h/cased","signature":"c"}}})");
    ASSERT_TRUE(valid(r));
    const auto& rel = *valid(r);
    EXPECT_EQ(choose_package(rel, "linux", "x86_64", "")->url, "https://h/plain");  // map wins over flat
    EXPECT_EQ(choose_package(rel, "linux", "x86_64", "nsis")->url, "https://h/nsis");
    // The only msi key is spelled "Linux-X86_64-msi". Keys are compared with case, so it does not
    // match and the choice falls back to the plain "linux-x86_64" entry.
    EXPECT_EQ(choose_package(rel, "linux", "x86_64", "msi")->url, "https://h/plain");
    // Once a platform map is present, a platform missing from it gets nothing; the flat url is no
    // fallback.
    EXPECT_FALSE(choose_package(rel, "windows", "x86_64", "").has_value());
    EXPECT_FALSE(choose_package(rel, "linux", "X86_64", "").has_value());

    auto flat = parse_release_description(R"({"version":"0.2.8","url":"https://h/flat","signature":"f"})");
    // Without a map the flat package serves whatever platform is asked for.
    EXPECT_EQ(choose_package(*valid(flat), "anything", "x", "")->url, "https://h/flat");
}
