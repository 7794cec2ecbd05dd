/*
 * Compares version strings by prefix, then by the next character: for "3.1", "3.1.4" passes and
 * "3.11" fails.
 */
#include "python/studio/python_version.h"

namespace kinevo::python {

bool PythonVersionMatches(std::string_view compiled, std::string_view runtime) {
  if (runtime.substr(0, compiled.size()) != compiled) return false;
  if (runtime.size() == compiled.size()) return true;
  const char next = runtime[compiled.size()];
  return next < '0' || next > '9';
}

}  // namespace kinevo::python
