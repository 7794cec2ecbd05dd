// C++ side of the error path: what kvu_error throws in kvERRMODE_THROW.
#ifndef KINEVO_KV_ERROR_HPP_
#define KINEVO_KV_ERROR_HPP_

#include <stdexcept>
#include <string>

namespace kinevo {

// Derived from std::runtime_error, so pybind11 turns it into a Python RuntimeError with the text.
class __attribute__((visibility("default"))) EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kinevo

#endif
