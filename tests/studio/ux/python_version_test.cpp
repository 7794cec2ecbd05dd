/*
 * Runs PythonVersionMatches for "3.11" against a table of runtime version strings: text after the
 * minor number may vary, but a further digit, as in "3.110", makes it another version.
 */
#include "python/studio/python_version.h"

#include <gtest/gtest.h>

namespace kinevo::python {
namespace {

TEST(PythonVersion, MatchesOnlyTheCompiledMinorVersion) {
  struct {
    const char* runtime;
    bool matches;
  } cases[] = {
      {"3.11", true},
      {"3.11.7", true},
      {"3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0]", true},
      {"3.11+", true},
      {"3.110", false},
      {"3.119.1", false},
      {"3.12.0", false},
      {"3.1", false},
      {"2.11", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PythonVersionMatches("3.11", c.runtime), c.matches) << '"' << c.runtime << '"';
  }
}

}  // namespace
}  // namespace kinevo::python
