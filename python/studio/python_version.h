// The interpreter check of the module entry: an extension built for one minor version of Python
// loads only into that version.
#pragma once

#include <string_view>

namespace kinevo::python {

// True when `runtime` (an interpreter version string such as "3.11.2 (main, ...)") begins with
// `compiled` ("3.11") and no digit follows it, so "3.11" and "3.11.7" match while "3.110" and
// "3.12" do not.
bool PythonVersionMatches(std::string_view compiled, std::string_view runtime);

}  // namespace kinevo::python
