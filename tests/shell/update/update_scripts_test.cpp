/*
 * Pins, byte for byte, the JavaScript lines that carry update progress, announcements and failures
 * to the page. Each script tests that the page's handler exists before calling it, so a page
 * without it ignores the line. Outside text goes through two steps: blanking replaces the
 * characters the page does not expect, then js_string quotes the rest and escapes what would end
 * the literal.
 */
#include <gtest/gtest.h>

#include "shell/core/update_scripts.h"

using namespace orvane_desktop::update;

TEST(PageScripts, FixedProgressTexts) {
    const std::string downloading = download_progress_script();
    const std::string installing = install_progress_script();
    EXPECT_EQ(downloading,
              "window.__orvaneUpdateProgress && window.__orvaneUpdateProgress('Downloading the update\xE2\x80\xA6');");
    EXPECT_EQ(installing,
              "window.__orvaneUpdateProgress && "
              "window.__orvaneUpdateProgress('Installing; Orvane restarts by itself\xE2\x80\xA6');");
    // Sizes are in bytes and the ellipsis takes three: 64 up to the opening quote, 22 of text, 3,
    // then 3 to close make 92.
    EXPECT_EQ(downloading.size(), 92u);
    EXPECT_EQ(installing.size(), 107u);
}

TEST(PageScripts, OutsideTextsAreBlankedAsThePageExpects) {
    EXPECT_EQ(blank_notes("a'b\\c\nd\r\"e"), "a b c d\r\"e");
    // Errors lose just the apostrophe; their backslashes and line feeds stay and are left for
    // js_string to escape.
    EXPECT_EQ(blank_error("it's \\ \"x\"\n`y`"), "it s \\ \"x\"\n`y`");
    // Notes: apostrophe, backslash and line feed blanked; double quotes kept; length kept.
    EXPECT_EQ(update_available_script("0.2.8", "it's \"new\"\\\nok"),
              "window.__orvaneUpdate && window.__orvaneUpdate('0.2.8', 'it s \"new\"  ok');");
    EXPECT_EQ(update_available_script("0.2.8", ""), "window.__orvaneUpdate && window.__orvaneUpdate('0.2.8', '');");
    EXPECT_EQ(install_failed_script("`Download request failed with status: 404 Not Found`"),
              "window.__orvaneUpdateFailed && "
              "window.__orvaneUpdateFailed('`Download request failed with status: 404 Not Found`');");
    EXPECT_EQ(install_failed_script("can't \"go\""),
              "window.__orvaneUpdateFailed && window.__orvaneUpdateFailed('can t \"go\"');");
}

TEST(PageScripts, WhatWouldEndTheLiteralIsEscaped) {
    // A carriage return reaches the page unchanged, as an escape rather than a raw line break.
    EXPECT_EQ(update_available_script("0.2.8", "a\r\nb\xE2\x80\xA8"),
              "window.__orvaneUpdate && window.__orvaneUpdate('0.2.8', 'a\\r b\\u2028');");
    // Error texts keep their backslashes and line breaks; "\u" must not start an escape.
    EXPECT_EQ(install_failed_script("C:\\users\\x\nnext"),
              "window.__orvaneUpdateFailed && window.__orvaneUpdateFailed('C:\\\\users\\\\x\\nnext');");
    EXPECT_EQ(js_string("it's"), "'it\\'s'");
    // Each byte of a malformed sequence becomes its own U+FFFD: one for FF, two for the overlong
    // C0 AF, three for the encoded surrogate.
    EXPECT_EQ(js_string("\xff ok \xC0\xAF \xED\xA0\x80"), "'\xEF\xBF\xBD ok \xEF\xBF\xBD\xEF\xBF\xBD "
                                                      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD'");
    EXPECT_EQ(js_string("\xC3\xA9\xF0\x9F\x98\x80"), "'\xC3\xA9\xF0\x9F\x98\x80'");
}
