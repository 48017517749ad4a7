/*
 * Looks up request headers by name and builds the session configuration that keeps nothing; the
 * time-outs and size limits there stay at their defaults.
 */
#include "platform/net/http_request.h"

#include <strings.h>

namespace tavrin::platform {

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The first match wins. Lengths are compared first, as a string_view need not end in NUL.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
  }
  return std::nullopt;
}

HttpSessionConfiguration HttpSessionConfiguration::ephemeral() {
  HttpSessionConfiguration configuration;
  configuration.cookieStorage = false;
  configuration.setsCookies = false;
  configuration.urlCache = false;
  configuration.credentialStorage = false;
  return configuration;
}

}  // namespace tavrin::platform
