/*
 * Pins how the shell turns an optional command text into a program with arguments, and how that
 * program is then found on disk. split_command_words cuts the text, choose_agent_command takes the
 * first word as the program and puts the serve arguments last, and resolve_agent_program gives a
 * path or an error text. The first two are tested on plain strings. The lookup needs real files,
 * so its fixture builds a folder tree and moves the whole process into it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/core/agent_command.h"

namespace orvane_desktop {
namespace {

using Words = std::vector<std::string>;

// Quotes, backslashes and variables have no special meaning: a quoted path with a space becomes
// two words, quote characters kept.
TEST(AgentCommand, SplitsOnUnicodeWhiteSpaceOnly) {
    // Literals are cut after a hex escape where a hex digit follows, since the escape would take
    // that digit in: \xA0b would be one value.
    const std::pair<std::string, Words> cases[] = {
        {"  agent  one\ttwo  ", {"agent", "one", "two"}},
        {"a\xC2\xA0" "b\xE3\x80\x80" "c", {"a", "b", "c"}},                // U+00A0, U+3000
        {"a\xE2\x80\xA8" "b\xE2\x80\x89" "c\xC2\x85" "d", {"a", "b", "c", "d"}},  // U+2028, U+2009, U+0085
        {"a\x1c" "b\x1f" "c", {"a\x1c" "b\x1f" "c"}},                      // U+001C..001F do not split
        {"\"C:\\Program Files\\agent\" --x", {"\"C:\\Program", "Files\\agent\"", "--x"}},
        {"$HOME %PATH% 'q'", {"$HOME", "%PATH%", "'q'"}},
        {"", {}},
        {" \t\n\r\v\f", {}},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(split_command_words(text), words) << text;
}

TEST(AgentCommand, ChoosesTheCommand) {
    const Words tail = {"serve", "--port", "0"};
    AgentCommand c = choose_agent_command(std::nullopt, "/opt/orvane");
    EXPECT_EQ(c.program, "/opt/orvane/orvane-local/orvane-local");
    EXPECT_EQ(c.args, tail);

    c = choose_agent_command(" /usr/bin/python3  agent.py\t--dev ", "/opt/orvane");
    EXPECT_EQ(c.program, "/usr/bin/python3");
    EXPECT_EQ(c.args, (Words{"agent.py", "--dev", "serve", "--port", "0"}));

    for (const char* blank : {"", "   "}) {
        // Blank differs from unset: it has no words, so the program stays empty, which
        // resolve_agent_program refuses below.
        c = choose_agent_command(std::string(blank), "/opt/orvane");
        EXPECT_EQ(c.program, "");  // no fallback to the shipped agent
        EXPECT_EQ(c.args, tail);
    }
    c = choose_agent_command(std::string("bad\xFF"), "/opt/orvane");  // not UTF-8: counts as unset
    EXPECT_EQ(c.program, "/opt/orvane/orvane-local/orvane-local");
}

class ProgramLookup : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("orvane-lookup-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "exe");
        std::filesystem::create_directories(root_ / "bin");
        std::filesystem::create_directories(root_ / "cwd");
        make_exec(root_ / "bin" / "tool");
        make_exec(root_ / "cwd" / "planted");
        // The same name lies in both folders, so the result shows which is searched first.
        make_exec(root_ / "exe" / "shipped");
        make_exec(root_ / "bin" / "shipped");
        std::ofstream(root_ / "bin" / "notexec") << "x";
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(root_ / "cwd");
    }
    void TearDown() override {
        // Leave the tree before deleting it, or the process would keep a working folder that no
        // longer exists.
        std::filesystem::current_path(old_cwd_);
        std::filesystem::remove_all(root_);
    }
    static void make_exec(const std::filesystem::path& p) {
        std::ofstream(p) << "#!/bin/sh\n";
        ::chmod(p.c_str(), 0755);
    }
    std::filesystem::path root_, old_cwd_;
};

TEST_F(ProgramLookup, SearchesProgramFolderThenAbsolutePathEntriesNeverTheCurrentFolder) {
    const std::string exe = (root_ / "exe").string();
    // The process stands in root_/cwd, where planted lies, so the dot and the empty entry between
    // the colons could both reach it. Only the bin entry is absolute.
    const std::string path = ".:" + (root_ / "bin").string() + "::cwd";
    EXPECT_EQ(resolve_agent_program("tool", exe, path).path, (root_ / "bin" / "tool").string());
    EXPECT_EQ(resolve_agent_program("shipped", exe, path).path, (root_ / "exe" / "shipped").string());
    EXPECT_EQ(resolve_agent_program("planted", exe, path).error, "program not found");
    EXPECT_EQ(resolve_agent_program("notexec", exe, path).error, "program not found");
    EXPECT_EQ(resolve_agent_program("tool", exe, std::nullopt).error, "program not found");
    EXPECT_EQ(resolve_agent_program("", exe, path).error, "program path has no file name");
    EXPECT_EQ(resolve_agent_program("dir/", exe, path).error, "program path has no file name");
    // A name with a folder is taken as given.
    EXPECT_EQ(resolve_agent_program("./planted", exe, path).path, "./planted");
    EXPECT_EQ(resolve_agent_program("/no/such/agent", exe, path).path, "/no/such/agent");
}

}  // namespace
}  // namespace orvane_desktop
