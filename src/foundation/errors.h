// The application's recoverable error: a text domain, a code and the sentence
// shown to the user. Most errors carry code 1 and a fixed sentence; errors that
// come from the operating system carry the POSIX domain and the errno value.
//
// Each maker comes in two forms from one source: the `platform::Error` value
// that functions return in a `platform::Result`, and the `DomainError`
// exception that constructors throw. The two convert into each other.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/result.h"

namespace tavrin {

inline constexpr const char* kTextRulesErrorDomain = "VemoTextRules";
inline constexpr const char* kDictationErrorDomain = "VemoDictation";
using platform::kPosixErrorDomain;

class DomainError : public std::runtime_error {
 public:
  DomainError(std::string domain, int code, const std::string& description)
      : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}
  explicit DomainError(const platform::Error& error) : DomainError(error.domain, error.code, error.message) {}

  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  std::string localizedDescription() const { return what(); }
  platform::Error asError() const { return {domain_, code_, what()}; }

 private:
  std::string domain_;
  int code_;
};

// The shared maker: the given domain, code 1, the message unchanged.
platform::Error makeErrorValue(const std::string& domain, const std::string& message);
DomainError makeError(const std::string& domain, const std::string& message);

// The text-rule domain's maker; private files raise their errors through it.
platform::Error textRulesErrorValue(const std::string& message);
DomainError textRulesError(const std::string& message);

// An operating-system failure: POSIX domain, the errno value, the system's text for it.
platform::Error posixErrorValue(int errorNumber);
DomainError posixError(int errorNumber);

// The error an exception stands for: a DomainError's own; any other exception's
// text under the dictation domain, code 1. Where throwing code meets a Result.
platform::Error errorOf(const std::exception& error);

// The value of a result, or its error thrown as a DomainError: for code that
// still reports by throwing and calls a function that returns a result.
template <typename T>
T orThrow(platform::Result<T> result) {
  if (!result) throw DomainError(result.error());
  return std::move(result).value();
}
inline void orThrow(const platform::Result<void>& result) {
  if (!result) throw DomainError(result.error());
}

}  // namespace tavrin
