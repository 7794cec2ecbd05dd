// Serves "filament:<file>" from the compiled material folder of this build, the way the Studio's
// provider serves it next to the module. Files can be made missing, unreadable or corrupt.
#pragma once

#include <set>
#include <string>

struct TestAssets {
  static std::set<std::string>& Missing();
  static std::set<std::string>& Unreadable();
  static std::set<std::string>& Corrupt();  // served truncated to 100 bytes
  // Registers the provider once per process and clears the three sets.
  static void Use();
};
