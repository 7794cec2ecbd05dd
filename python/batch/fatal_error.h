// An engine error caught by the engine-error trap during a batch call.
#pragma once

#include <string>

#include <kinevo/python/error_base.h>

namespace kinevo::python {

class FatalError : public _impl::ErrorBase<FatalError> {
 public:
  static constexpr const char* kName = "FatalError";
  explicit FatalError(const std::string& message) : _impl::ErrorBase<FatalError>(message) {}
};

}  // namespace kinevo::python
