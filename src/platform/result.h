// A value or an error text, returned beside results instead of raw OS error codes.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

// Lets a function return either its value or an error text. Both constructors are implicit, so a
// plain value or an Error can be returned directly, and callers test the result before reading it.
struct Error {
  std::string text;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  // Throws std::bad_variant_access on a failed result, as error() does on a successful one.
  T& value() { return std::get<T>(state_); }
  const T& value() const { return std::get<T>(state_); }
  const std::string& error() const { return std::get<Error>(state_).text; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : failed_(true), error_(std::move(error.text)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Empty on success; unlike the general template, it never throws.
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace platform
