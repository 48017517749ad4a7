/*
 * Splits an address into its parts with libcurl's URL parser and keeps the original text beside
 * them. Parsing needs the library, so the first call may load it, and a failed load gives no Url,
 * just as a malformed address does. Each part is copied into a std::string, so a Url holds nothing
 * of libcurl's.
 */
#include "platform/net/url.h"

#include "platform/net/curl_library.h"

#include <algorithm>
#include <memory>

namespace tavrin::platform {
namespace {

struct UrlHandleDeleter {
  // A handle exists only after a successful load, so the stored table can be used here without a
  // check.
  void operator()(CURLU* handle) const { (*CurlLibrary::get())->url_cleanup(handle); }
};

std::optional<std::string> part(const CurlLibrary& curl, CURLU* handle, CURLUPart which) {
  char* value = nullptr;
  // An absent part is reported as an error code, which becomes nullopt. On success libcurl
  // allocates the string, and it must go back through its own curl_free.
  if (curl.url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl.free(value);
  return text;
}

std::string lowercasedAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  // The parser reads C strings: an embedded NUL would cut the text short.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  const auto loaded = CurlLibrary::get();
  if (!loaded) return std::nullopt;
  const CurlLibrary& curl = **loaded;
  std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl.url());
  if (!handle) return std::nullopt;
  const std::string copy(text);
  // Any scheme is read; callers decide which ones they take.
  if (curl.url_set(handle.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  Url url;
  url.text_ = copy;
  url.scheme_ = lowercasedAscii(part(curl, handle.get(), CURLUPART_SCHEME).value_or(""));
  if (url.scheme_.empty()) return std::nullopt;
  url.host_ = part(curl, handle.get(), CURLUPART_HOST).value_or("");
  // The parser reads "https:///x" as host "x"; the address names no host.
  if (const auto authority = copy.find("://"); authority != std::string::npos && copy.compare(authority + 3, 1, "/") == 0) {
    url.host_.clear();
  }
  url.user_ = part(curl, handle.get(), CURLUPART_USER);
  url.password_ = part(curl, handle.get(), CURLUPART_PASSWORD);
  url.path_ = part(curl, handle.get(), CURLUPART_PATH).value_or("/");
  url.query_ = part(curl, handle.get(), CURLUPART_QUERY);
  url.fragment_ = part(curl, handle.get(), CURLUPART_FRAGMENT);
  if (auto port = part(curl, handle.get(), CURLUPART_PORT)) {
    try {
      url.port_ = std::stoi(*port);
    } catch (...) {
      return std::nullopt;
    }
  }
  return url;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". A lone "/" is kept by the size check
// and gives an empty string.
std::string Url::lastPathComponent() const {
  std::string_view path = path_;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

}  // namespace tavrin::platform
