// UpdateCheck: the value logic of the update check. The request for the feed
// (a plain GET with three fixed headers), the session it runs in (keeps
// nothing), the once-a-day rule and the rules that turn a reply into an
// outcome. Pure functions; nothing here touches the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/clock.h"
#include "platform/net/http_request.h"
#include "platform/net/url.h"
#include "update/sem_ver.h"

namespace tavrin::UpdateCheck {

inline constexpr double interval = 86400;        // one day
inline constexpr double timeout = 15;            // connect and stall
inline constexpr double resourceTimeout = 30;    // the whole transfer
inline constexpr double futureSkew = 3600;       // a stamp further ahead counts as due
inline constexpr int maxRedirects = 5;
inline constexpr std::string_view feedPath = "/tavrin/latest.json";

// The outcome of one check.
struct Newer {
  SemVer version;
  platform::Url link;
  std::string notes;
  friend bool operator==(const Newer&, const Newer&) = default;
};
struct Current {
  std::string version;
  friend bool operator==(const Current&, const Current&) = default;
};
struct Failed {
  std::string code;  // "no-version", "offline", "http-404", "redirected", "bad-feed"
  friend bool operator==(const Failed&, const Failed&) = default;
};
using Outcome = std::variant<Newer, Current, Failed>;

// "https://<site domain>/tavrin/latest.json".
std::string feedURL();
// "User-Agent" "Tavrin", "Accept" "application/json", "Accept-Language" "en".
platform::HttpHeaders headers();
platform::HttpRequest request();
platform::HttpSessionConfiguration session();

// Due without a last check, a day or more after it, or when the stamp lies
// more than an hour in the future.
bool isDue(std::optional<platform::WallTime> last, platform::WallTime now);

// The first rule that applies decides; `platform` "mac" reads the mac block,
// any other text the windows block.
Outcome outcome(std::string_view current, const std::optional<std::string>& data,
                const std::optional<platform::HttpResponse>& response, std::string_view platform = "mac");

}  // namespace tavrin::UpdateCheck
