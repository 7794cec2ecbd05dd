#include <gtest/gtest.h>

#include "update_scripts.h"

using namespace orvane::update;

TEST(PageScripts, FixedProgressTexts) {
    EXPECT_EQ(download_progress_script(),
              "window.__orvaneUpdateProgress && window.__orvaneUpdateProgress(\"Downloading the update\xE2\x80\xA6\");");
    EXPECT_EQ(install_progress_script(),
              "window.__orvaneUpdateProgress && "
              "window.__orvaneUpdateProgress(\"Installing; Orvane restarts by itself\xE2\x80\xA6\");");
}

TEST(PageScripts, OutsideTextsAreBlankedThenEncodedAsStringLiterals) {
    EXPECT_EQ(blank_notes("a'b\\c\nd\r\"e"), "a b c d\r\"e");
    EXPECT_EQ(update_available_script("0.2.8", "it's \"new\"\r\nC:\\x\xE2\x80\xA8"),
              "window.__orvaneUpdate && window.__orvaneUpdate(\"0.2.8\", \"it s \\\"new\\\"\\r C: x\\u2028\");");
    EXPECT_EQ(update_available_script("0.2.8", ""), "window.__orvaneUpdate && window.__orvaneUpdate(\"0.2.8\", \"\");");
    EXPECT_EQ(install_failed_script("can't \\u\nreach"),
              "window.__orvaneUpdateFailed && window.__orvaneUpdateFailed(\"can t \\\\u\\nreach\");");
    EXPECT_EQ(js_string("\xff"), "\"\xEF\xBF\xBD\"");  // invalid UTF-8 cannot break the script
}
