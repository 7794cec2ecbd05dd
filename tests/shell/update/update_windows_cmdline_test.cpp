/*
 * Checks the command lines built for starting the two kinds of Windows installer, and the texts
 * shown when that start fails. NSIS arguments are made as separate words and then joined with
 * quoting, while MSI parameters are built as one string with a different quoting rule inside the
 * LAUNCHAPPARGS property.
 */
#include <gtest/gtest.h>

#include "shell/core/update_windows_cmdline.h"

using namespace orvane_desktop::update;
using Words = std::vector<std::string>;

TEST(WindowsCommandLine, NsisWordsPerInstallMode) {
    EXPECT_EQ(nsis_words("passive", {}, {}), (Words{"/P", "/UPDATE", "/R", "/ARGS"}));
    EXPECT_EQ(join_windows_args(nsis_words("passive", {}, {})), "/P /UPDATE /R /ARGS");
    // Launch arguments come first after /ARGS, then the installer's own. /ARGS is present even
    // when nothing follows it.
    EXPECT_EQ(nsis_words("passive", {"a", "b"}, {"/x"}), (Words{"/P", "/UPDATE", "/R", "/ARGS", "a", "b", "/x"}));
    EXPECT_EQ(nsis_words("quiet", {}, {}), (Words{"/S", "/UPDATE", "/R", "/ARGS"}));
    // basicUi adds neither a display switch nor /R.
    EXPECT_EQ(nsis_words("basicUi", {}, {}), (Words{"/UPDATE", "/ARGS"}));
}

TEST(WindowsCommandLine, QuotesByTheStandardArgumentRules) {
    // Backslashes double only before a quote, including the closing one added here. In the seventh
    // case two backslashes become four, and one more escapes the quote, giving five.
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"/D=C:\\Program Files\\X", "\"/D=C:\\Program Files\\X\""},  // stays one argument
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir with space\\", "\"C:\\dir with space\\\\\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"C:\\no\\space", "C:\\no\\space"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(quote_windows_arg(in), out) << in;
}

TEST(WindowsCommandLine, MsiParameters) {
    const std::string path = "C:\\Users\\u\\AppData\\Local\\Temp\\Orvane Desktop-0.2.8-updater-abcdef\\Orvane "
                             "Desktop-0.2.8-installer.msi";
    EXPECT_EQ(msi_parameters(path, "passive", {}, {}),
              "/i \"" + path + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
    // Inside the quoted property each quote is doubled. The empty argument becomes four quotes,
    // which with the opening one makes five in a row.
    EXPECT_EQ(msi_launch_app_args({"", "a", "a b"}), "LAUNCHAPPARGS=\"\"\"\"\" a \"\"a b\"\"\"");
    // X=1 is an installer argument and stands before AUTOLAUNCHAPP, outside the launch arguments.
    EXPECT_EQ(msi_parameters("p", "quiet", {"X=1"}, {}),
              "/i \"p\" /quiet /promptrestart X=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
    EXPECT_EQ(msi_parameters("p", "basicUi", {}, {}).substr(0, 11), "/i \"p\" /qb+");
    EXPECT_EQ(msiexec_path("C:\\Windows\\system32"), "C:\\Windows\\system32\\msiexec.exe");
}

TEST(WindowsCommandLine, ShellExecuteErrors) {
    // ShellExecuteW reports failure by a value of at most 32. Code 2 returns the system text
    // passed in, several others have fixed texts, and a code without one, such as 12, is shown by
    // number.
    EXPECT_EQ(shell_execute_error_text(0, ""), "the system is out of memory or resources");
    EXPECT_EQ(shell_execute_error_text(2, "The system cannot find the file specified. (os error 2)"),
              "The system cannot find the file specified. (os error 2)");
    EXPECT_EQ(shell_execute_error_text(26, ""), "a sharing violation occurred");
    EXPECT_EQ(shell_execute_error_text(31, ""), "no application is associated with the installer");
    EXPECT_EQ(shell_execute_error_text(29, ""), "the DDE transaction failed");
    EXPECT_EQ(shell_execute_error_text(32, ""), "the specified DLL was not found");
    EXPECT_EQ(shell_execute_error_text(12, ""), "ShellExecuteW failed with code 12");
}
