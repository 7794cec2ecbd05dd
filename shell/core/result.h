// The outcome of a shell function that can fail: its value, or the error text (for the log or
// the page). Status is the outcome of a function that has no value to return.
//
//   Result<std::string> folder = make_folder(...);
//   if (!folder.ok()) return Fail(folder.error());
//   use(folder.value());
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane_desktop {

// An error text on its way into a Result of any type: return Fail("...").
struct Failure {
  std::string error;
};
inline Failure Fail(std::string error) {
  return Failure{std::move(error)};
}

template <typename T = std::monostate>
class [[nodiscard]] Result {
 public:
  // Success of a function without a value.
  Result() requires std::is_same_v<T, std::monostate> : state_(std::in_place_index<0>) {}
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, std::string> state_;
};

using Status = Result<>;

}  // namespace orvane_desktop
