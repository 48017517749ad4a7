// The application's recoverable error: a text domain, a code and the sentence
// shown to the user. Most errors carry code 1 and a fixed sentence; errors that
// come from the operating system carry the POSIX domain and the errno value.
#pragma once

#include <stdexcept>
#include <string>

namespace tavrin {

inline constexpr const char* kTextRulesErrorDomain = "VemoTextRules";
inline constexpr const char* kDictationErrorDomain = "VemoDictation";
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

class DomainError : public std::runtime_error {
 public:
  DomainError(std::string domain, int code, const std::string& description)
      : std::runtime_error(description), domain_(std::move(domain)), code_(code) {}

  const std::string& domain() const { return domain_; }
  int code() const { return code_; }
  std::string localizedDescription() const { return what(); }

 private:
  std::string domain_;
  int code_;
};

// The shared maker: the given domain, code 1, the message unchanged.
DomainError makeError(const std::string& domain, const std::string& message);

// The text-rule domain's maker; private files raise their errors through it.
DomainError textRulesError(const std::string& message);

// An operating-system failure: POSIX domain, the errno value, the system's text for it.
DomainError posixError(int errorNumber);

}  // namespace tavrin
