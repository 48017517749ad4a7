// The values of one HTTPS GET: the request, the session configuration it runs
// under, the response head and the result handed back. Plain values, copied
// freely between threads. Defaults are the platform's; callers that want a
// session that keeps nothing say so (see `HttpSessionConfiguration::ephemeral`).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/url.h"

namespace tavrin::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HttpCachePolicy { useProtocolCachePolicy, reloadIgnoringLocalAndRemoteCacheData };

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HttpHeaders headers;
  HttpCachePolicy cachePolicy = HttpCachePolicy::useProtocolCachePolicy;
  double timeoutSeconds = 60;  // connect and stall limit
  bool handlesCookies = true;
  std::optional<std::string> body;

  // The value of a header, compared without regard to case; nothing when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpSessionConfiguration {
  bool cookieStorage = true;
  bool setsCookies = true;
  bool urlCache = true;
  bool credentialStorage = true;
  HttpCachePolicy cachePolicy = HttpCachePolicy::useProtocolCachePolicy;
  double requestTimeoutSeconds = 60;    // connect, and the longest stall while reading
  double resourceTimeoutSeconds = 604800;  // the whole transfer
  HttpHeaders additionalHeaders;
  int maxRedirects = 5;
  // The body read stops one byte past this many bytes (so an over-long reply
  // still reads as over-long while memory stays bounded).
  std::size_t maxBodyBytes = 16u << 20;

  // Keeps nothing: no cookies, cache or stored credentials.
  static HttpSessionConfiguration ephemeral();
};

// The head of an HTTP reply: status and the final address after redirects.
struct HttpResponse {
  int statusCode = 0;
  std::optional<Url> url;

  friend bool operator==(const HttpResponse&, const HttpResponse&) = default;
};

// What a transfer gives back. A transport failure (name lookup, refused, TLS,
// time-out, a refused or looping redirect) has neither body nor response;
// `transportError` then says why, for logs and tests.
struct HttpResult {
  std::optional<std::string> body;
  std::optional<HttpResponse> response;
  std::string transportError;
  bool bodyCut = false;  // the read stopped at the limit
};

}  // namespace tavrin::platform
