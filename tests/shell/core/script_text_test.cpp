#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/core/script_text.h"

namespace orvane_desktop {
namespace {

// A literal must be one line of JavaScript that reads back as the original text: no raw line
// terminator (CR, LF, U+2028, U+2029) may appear inside it.
void expect_safe_literal(const std::string& text) {
    const std::string lit = js_string_literal(text);
    SCOPED_TRACE(lit);
    EXPECT_EQ(lit.front(), '"');
    EXPECT_EQ(lit.back(), '"');
    EXPECT_EQ(lit.find('\n'), std::string::npos);
    EXPECT_EQ(lit.find('\r'), std::string::npos);
    EXPECT_EQ(lit.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(lit.find("\xE2\x80\xA9"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(lit).get<std::string>(), text);
}

TEST(ScriptText, HostileTextsStayInsideTheirLiteral) {
    const std::string cases[] = {
        "plain",
        "it's",
        "say \"hi\"",
        "ends with a backslash\\",
        "C:\\Users\\ursula\\x41",
        "line\nbreak",
        "carriage\r\nreturn",
        "separators \xE2\x80\xA8 and \xE2\x80\xA9",
        "'); alert(1); ('",
        "\"); alert(1); (\"",
        "tab\tnul\x01 del\x7F",
        "</script><script>alert(1)</script>",
        "ellipsis \xE2\x80\xA6 and emoji \xF0\x9F\x98\x80",
        "",
    };
    for (const std::string& text : cases) expect_safe_literal(text);
}

TEST(ScriptText, ExactEscapes) {
    EXPECT_EQ(js_string_literal("a\"b\\c\nd\re\xE2\x80\xA8"), R"("a\"b\\c\nd\re\u2028")");
    EXPECT_EQ(js_string_literal("\x1f\x7f"), R"("\u001f\u007f")");
    EXPECT_EQ(js_string_literal("bad \xFF byte"), R"("bad \ufffd byte")");
}

TEST(ScriptText, AgentStartErrorScript) {
    EXPECT_EQ(agent_start_error_script("No such file or directory (os error 2)"),
              "document.getElementById('m').textContent = \"Could not start the local agent: "
              "No such file or directory (os error 2)\";");
    // Apostrophes become blanks; line breaks and backslashes are escaped, not lost.
    EXPECT_EQ(agent_start_error_script("can't\nC:\\x"),
              "document.getElementById('m').textContent = \"Could not start the local agent: "
              "can t\\nC:\\\\x\";");
}

}  // namespace
}  // namespace orvane_desktop
