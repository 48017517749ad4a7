// DiagnosticLevel and DiagnosticValue: the level of a log event and the value
// of one of its fields. A value is an int, a double, a bool or a token (text);
// `rendered` is the text that stands for it in a log line, after the privacy
// rules (tokens are redacted, capped at 200 characters and quoted when needed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrin {

enum class DiagnosticLevel : int { debug = 0, info = 1, warn = 2, error = 3 };

// Nothing for raw values outside 0 to 3.
std::optional<DiagnosticLevel> diagnosticLevelFromRaw(int rawValue);
// "DEBUG", "INFO", "WARN", "ERROR".
const char* label(DiagnosticLevel level);

class DiagnosticValue {
 public:
  enum class Kind { integer, real, boolean, token };

  static DiagnosticValue s(std::string text) { return DiagnosticValue(Kind::token, 0, 0, false, std::move(text)); }
  template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
  static DiagnosticValue i(T value) {
    return DiagnosticValue(Kind::integer, static_cast<std::int64_t>(value), 0, false, {});
  }
  static DiagnosticValue d(double value) { return DiagnosticValue(Kind::real, 0, value, false, {}); }
  static DiagnosticValue d(float value) { return d(static_cast<double>(value)); }
  static DiagnosticValue b(bool value) { return DiagnosticValue(Kind::boolean, 0, 0, value, {}); }

  Kind kind() const { return kind_; }
  std::int64_t intValue() const { return int_; }
  double doubleValue() const { return double_; }
  bool boolValue() const { return bool_; }
  const std::string& tokenValue() const { return token_; }

  std::string rendered() const;

  friend bool operator==(const DiagnosticValue&, const DiagnosticValue&) = default;

 private:
  DiagnosticValue(Kind kind, std::int64_t i, double d, bool b, std::string s)
      : kind_(kind), int_(i), double_(d), bool_(b), token_(std::move(s)) {}

  Kind kind_;
  std::int64_t int_;
  double double_;
  bool bool_;
  std::string token_;
};

using DiagnosticField = std::pair<std::string, DiagnosticValue>;
using DiagnosticFields = std::vector<DiagnosticField>;

}  // namespace tavrin
