// The exception of a broken invariant inside the callback module.
#pragma once

#include <string>

#include <kinevo/python/error_base.h>

namespace kinevo::python {

class UnexpectedError : public _impl::ErrorBase<UnexpectedError> {
 public:
  static constexpr const char* kName = "UnexpectedError";
  static constexpr const char* kSuffix =
      " (this error not expected to ever occur, please report it to Kinevo developers!)";

  explicit UnexpectedError(const std::string& message)
      : _impl::ErrorBase<UnexpectedError>(message + kSuffix) {}
};

// Sets kinevo.UnexpectedError with `message` as is (no suffix) as the pending Python error.
// Needs the interpreter lock. If the type cannot be made, its creation error is left pending.
inline void SetUnexpectedError(const char* message) {
  if (PyObject* type = UnexpectedError::CachedType()) {
    PyErr_SetString(type, message);
  }
}

}  // namespace kinevo::python
