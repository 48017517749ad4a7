/*
 * Builds each error as a platform::Error value first and wraps that in a DomainError for the
 * throwing form, so both forms carry the same domain, code and message.
 */
#include "foundation/errors.h"

namespace tavrin {

platform::Error makeErrorValue(const std::string& domain, const std::string& message) {
  return {domain, 1, message};
}

DomainError makeError(const std::string& domain, const std::string& message) {
  return DomainError(makeErrorValue(domain, message));
}

platform::Error textRulesErrorValue(const std::string& message) {
  return makeErrorValue(kTextRulesErrorDomain, message);
}

DomainError textRulesError(const std::string& message) { return DomainError(textRulesErrorValue(message)); }

platform::Error posixErrorValue(int errorNumber) { return platform::Error::posix(errorNumber); }

DomainError posixError(int errorNumber) { return DomainError(posixErrorValue(errorNumber)); }

platform::Error errorOf(const std::exception& error) {
  // The cast finds a DomainError behind the base reference and keeps its domain and code, so a
  // POSIX errno survives the conversion.
  if (const auto* domainError = dynamic_cast<const DomainError*>(&error)) return domainError->asError();
  return makeErrorValue(kDictationErrorDomain, error.what());
}

}  // namespace tavrin
