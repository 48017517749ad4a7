// Result<T>: the outcome of an operation that can fail in a way the caller is
// expected to handle: either a value or an Error (a text domain, a code and the
// sentence shown to the user). Result<void> carries only the error.
//
// Rules:
// - Recoverable failures are returned, never thrown; exceptions stay for
//   constructors, which cannot return a result.
// - A result must be looked at: the type is [[nodiscard]]. To drop one on
//   purpose, say so with `ignore()`.
// - `value()` on a failure (or `error()` on a success) is a programming error:
//   it throws std::bad_variant_access (std::bad_optional_access for void).
// - Values, not threads: a result belongs to whoever holds it.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrin::platform {

// Failures the operating system reports: the errno value and its text.
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

struct Error {
  std::string domain;
  int code = 0;
  std::string message;

  bool operator==(const Error&) const = default;

  // An operating-system failure: POSIX domain, the errno value, the system's text for it.
  static Error posix(int errorNumber) { return {kPosixErrorDomain, errorNumber, std::strerror(errorNumber)}; }
};

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a Result of an Error cannot tell success from failure");

 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

  // The value, or `fallback` on a failure.
  template <typename U>
  T valueOr(U&& fallback) const& {
    return ok() ? value() : T(std::forward<U>(fallback));
  }

  // Drops the outcome on purpose (e.g. a flush whose errors are ignored).
  void ignore() const {}

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // Success.
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_.value(); }

  void ignore() const {}

 private:
  std::optional<Error> error_;
};

// Success of a Result<void>, where `return {};` would not read well.
inline Result<void> success() { return {}; }

}  // namespace tavrin::platform
