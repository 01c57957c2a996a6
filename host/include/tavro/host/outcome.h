// Outcome<T>: a value or the system's own error text. Host commands answer
// exactly once with one of the two.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tavro::host {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Outcome(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// An operation that answers nothing but may fail.
struct Done {};
using Status = Outcome<Done>;

inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace tavro::host
