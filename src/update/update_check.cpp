/*
 * Describes how the update feed is requested and judges what comes back. request and session set
 * the same headers, cache policy and request timeout, and session adds the limits on the whole
 * transfer, redirects and body size. isDue decides from two times whether a check is wanted, and
 * outcome turns the running version and the reply into one of three results.
 */
#include "update/update_check.h"

#include <chrono>

#include "update/update_feed.h"

namespace tavrin::UpdateCheck {

std::string feedURL() { return "https://" + std::string(UpdateFeed::siteDomain()) + std::string(feedPath); }

platform::HttpHeaders headers() {
  return {{"User-Agent", "Tavrin"}, {"Accept", "application/json"}, {"Accept-Language", "en"}};
}

platform::HttpRequest request() {
  platform::HttpRequest request;
  request.url = feedURL();
  request.method = "GET";
  request.cachePolicy = platform::HttpCachePolicy::reloadIgnoringLocalAndRemoteCacheData;
  request.timeoutSeconds = timeout;
  request.handlesCookies = false;
  request.headers = headers();
  return request;
}

platform::HttpSessionConfiguration session() {
  auto configuration = platform::HttpSessionConfiguration::ephemeral();
  configuration.cachePolicy = platform::HttpCachePolicy::reloadIgnoringLocalAndRemoteCacheData;
  configuration.requestTimeoutSeconds = timeout;
  configuration.resourceTimeoutSeconds = resourceTimeout;
  configuration.additionalHeaders = headers();
  configuration.maxRedirects = maxRedirects;
  configuration.maxBodyBytes = UpdateFeed::maxBytes;
  return configuration;
}

bool isDue(std::optional<platform::WallTime> last, platform::WallTime now) {
  if (!last) return true;
  const double age = std::chrono::duration<double>(now - *last).count();
  // A stamp 30 minutes ahead gives an age of -1800 and is tolerated as clock drift. Two hours
  // ahead gives -7200 and counts as due, so a wrong clock cannot block checks until that time
  // arrives.
  return age >= interval || age < -futureSkew;
}

Outcome outcome(std::string_view current, const std::optional<std::string>& data,
                const std::optional<platform::HttpResponse>& response, std::string_view platform) {
  const auto running = SemVer::parse(current);
  if (!running) return Failed{"no-version"};
  if (!response) return Failed{"offline"};
  if (response->statusCode != 200) return Failed{"http-" + std::to_string(response->statusCode)};
  // A 200 reply is not enough: its URL must still be https and on the site. A reply without a URL
  // is refused the same way.
  if (!response->url || response->url->scheme() != "https" || !UpdateFeed::onSite(*response->url)) {
    return Failed{"redirected"};
  }
  if (!data) return Failed{"bad-feed"};
  const auto feed = UpdateFeed::parse(*data);
  if (!feed) return Failed{"bad-feed"};
  const auto& block = platform == "mac" ? feed->mac : feed->windows;
  if (!block) return Current{feed->version.description()};
  // The feed's page is preferred as the link, with the block's own URL as the fallback.
  if (*running < block->version) return Newer{block->version, feed->page.value_or(block->url), feed->notes};
  return Current{block->version.description()};
}

}  // namespace tavrin::UpdateCheck
