/*
 * Checks the text of log line prefixes and where whole lines go: INFO to standard output, ERROR to
 * standard error, with long lines cut. The prefix test runs under UtcZone so that the expected
 * clock time does not depend on the machine's zone.
 */
#include "studio/web/ui_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kinevo::studio {
namespace {

// Switches the process to UTC for one scope and puts the previous zone back at its end. The tzset
// calls make the C library pick up each change of TZ. The setting is shared by the whole process.
class UtcZone {
 public:
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) old_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

TEST(UiLogTest, PrefixHasLevelDateTimeAndSourceBaseName) {
  UtcZone utc;
  // 2026-03-04 05:06:07 UTC and 8 microseconds (the nanoseconds below a microsecond are cut).
  const timespec when{1772600767, 8'999};
  EXPECT_EQ(LogPrefix(LogLevel::INFO, "/a/b/headless_ui.cpp", 42, when),
            "I0304 05:06:07.000008 headless_ui.cpp:42] ");
  EXPECT_EQ(LogPrefix(LogLevel::WARNING, "C:\\src\\x.cpp", 7, when),
            "W0304 05:06:07.000008 x.cpp:7] ");
  EXPECT_EQ(LogPrefix(LogLevel::ERROR, "plain.cpp", 1, when),
            "E0304 05:06:07.000008 plain.cpp:1] ");
}

TEST(UiLogTest, LinesGoToTheirStreamsAndLongOnesAreCut) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  KV_UI_LOG(INFO, "UI session %llu started", 3ull);
  KV_UI_LOG(ERROR, "%s", std::string(5000, 'x').c_str());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0], 'I');
  EXPECT_NE(out.find("ui_log_test.cpp:"), std::string::npos);
  EXPECT_TRUE(out.ends_with("] UI session 3 started\n")) << out;

  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], 'E');
  // The limit includes the prefix but not the newline, which is still written after a cut.
  EXPECT_EQ(err.size(), kLogLineLimit + 1);
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(err[err.size() - 2], 'x');
}

}  // namespace
}  // namespace kinevo::studio
