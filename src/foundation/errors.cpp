#include "foundation/errors.h"

#include <cstring>

namespace tavrin {

DomainError makeError(const std::string& domain, const std::string& message) {
  return DomainError(domain, 1, message);
}

DomainError textRulesError(const std::string& message) {
  return makeError(kTextRulesErrorDomain, message);
}

DomainError posixError(int errorNumber) {
  return DomainError(kPosixErrorDomain, errorNumber, std::strerror(errorNumber));
}

}  // namespace tavrin
