/*
 * Tests the rules of an update check as plain functions, without a server or a running loop. One
 * group passes a running version, a body and a response to the outcome function and compares the
 * verdict. Another checks when a daily check is due. The last builds the feed request and looks at
 * the plan the HTTP client derives from it and the session, so limits and refusals can be checked
 * before anything is sent.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/json.h"
#include "platform/net/http_client.h"
#include "update/update_check.h"
#include "update/update_feed.h"
#include "update_site.h"

namespace tavrin {
namespace {

using platform::Json;
namespace UC = UpdateCheck;

// The address is the final one, after redirects. By default it is the feed's own, as if no
// redirect took place.
std::optional<platform::HttpResponse> reply(int status, const std::string& url = UC::feedURL()) {
  return platform::HttpResponse{status, platform::Url::parse(url)};
}

// The version given applies to mac. The windows block carries its own 0.3.0, so a case for windows
// gets that number whatever is passed here.
std::string feed(const char* version, bool page = true) {
  Json json = {{"version", version}, {"notes", "New Year update."},
               {"mac", {{"url", onSite("/m.dmg")}, {"sha256", kDigest}}},
               {"windows", {{"url", onSite("/w.exe")}, {"sha256", kDigest}, {"version", "0.3.0"}}}};
  // Without a page the link of a newer version falls back to the platform's download.
  if (page) json["page"] = onSite("/products/tavrin");
  return platform::dumpJson(json);
}

// Both texts must parse, since the results are used without a test.
UC::Outcome newer(const char* version, const std::string& link, const std::string& notes) {
  return UC::Newer{*SemVer::parse(version), *platform::Url::parse(link), notes};
}

TEST(UpdateCheckTest, OutcomeRulesInOrder) {
  struct Case {
    const char* name;
    std::string current;
    std::optional<std::string> data;
    std::optional<platform::HttpResponse> response;
    std::string platform;
    UC::Outcome expected;
  };
  // The rules are tried in order and the first that applies wins, so several cases break more than
  // one. A 500 from another site is reported as http-500 because the status is looked at before
  // the address. "dev" with no response gives no-version, not offline. A final address that is
  // missing, off the site or on plain http counts as redirected even when the body is a good feed,
  // while a subdomain of the site is accepted.
  const Case cases[] = {
      {"no version beats everything", "dev", std::nullopt, std::nullopt, "mac", UC::Failed{"no-version"}},
      {"no response", "0.1.0", std::nullopt, std::nullopt, "mac", UC::Failed{"offline"}},
      {"status", "0.1.0", std::string("<html>"), reply(404), "mac", UC::Failed{"http-404"}},
      {"status before site", "0.1.0", feed("0.2.0"), reply(500, "https://elsewhere.test/x"), "mac",
       UC::Failed{"http-500"}},
      {"off site", "0.1.0", feed("0.2.0"), reply(200, "https://elsewhere.test/tavrin/latest.json"), "mac",
       UC::Failed{"redirected"}},
      {"no final address", "0.1.0", feed("0.2.0"), platform::HttpResponse{200, std::nullopt}, "mac",
       UC::Failed{"redirected"}},
      {"plain http final", "0.1.0", feed("0.2.0"), reply(200, "http://" + kSite + "/tavrin/latest.json"), "mac",
       UC::Failed{"redirected"}},
      {"no body", "0.1.0", std::nullopt, reply(200), "mac", UC::Failed{"bad-feed"}},
      {"html body", "0.1.0", std::string("<html>"), reply(200), "mac", UC::Failed{"bad-feed"}},
      {"newer with page", "0.1.0-beta.13", feed("0.1.0-beta.14"), reply(200), "mac",
       newer("0.1.0-beta.14", onSite("/products/tavrin"), "New Year update.")},
      {"newer without page", "0.1.0-beta.13", feed("0.1.0-beta.14", false), reply(200), "mac",
       newer("0.1.0-beta.14", onSite("/m.dmg"), "New Year update.")},
      {"same", "0.1.0-beta.14", feed("0.1.0-beta.14"), reply(200), "mac", UC::Current{"0.1.0-beta.14"}},
      {"running is newer", "0.2.0", feed("0.1.0-beta.14"), reply(200), "mac", UC::Current{"0.1.0-beta.14"}},
      {"windows block has its own version", "0.2.0", feed("0.1.0"), reply(200), "windows",
       newer("0.3.0", onSite("/products/tavrin"), "New Year update.")},
      {"subdomain final address", "0.1.0", feed("0.1.0"), reply(200, "https://www." + kSite + "/f.json"), "mac",
       UC::Current{"0.1.0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UC::outcome(c.current, c.data, c.response, c.platform), c.expected) << c.name;
  }
}

TEST(UpdateCheckTest, NoBlockForThePlatformIsCurrentWithTheFeedVersion) {
  const std::string windowsOnly = platform::dumpJson(
      Json{{"version", "0.2.0"}, {"windows", {{"url", onSite("/w.exe")}, {"sha256", kDigest}}}});
  // The platform is left out here, and its default finds no block in a feed that has one for
  // windows alone.
  EXPECT_EQ(UC::outcome("0.1.0", windowsOnly, reply(200)), UC::Outcome(UC::Current{"0.2.0"}));
  EXPECT_EQ(UC::outcome("0.1.0", windowsOnly, reply(200), "windows"),
            newer("0.2.0", onSite("/w.exe"), ""));
}

TEST(UpdateCheckTest, DailyRule) {
  const auto now = platform::WallTime(std::chrono::seconds(1'800'000'000));
  // A negative number gives a time in the future. The cast is needed because seconds held as a
  // double do not convert to the clock's duration by themselves.
  auto ago = [now](double seconds) {
    return std::optional(now - std::chrono::duration_cast<platform::WallTime::duration>(
                                   std::chrono::duration<double>(seconds)));
  };
  // Never checked before counts as due.
  EXPECT_TRUE(UC::isDue(std::nullopt, now));
  EXPECT_FALSE(UC::isDue(ago(23 * 3600), now));
  // Half a second short of 86400 must not be rounded up to a full day.
  EXPECT_FALSE(UC::isDue(ago(86399.5), now));
  EXPECT_TRUE(UC::isDue(ago(86400), now));
  EXPECT_TRUE(UC::isDue(ago(-2 * 3600), now));   // two hours ahead: a clock change
  EXPECT_FALSE(UC::isDue(ago(-1800), now));      // half an hour ahead: tolerated
  // Exactly one hour ahead is still tolerated; a stamp has to be further ahead than that to be
  // taken for a clock change.
  EXPECT_FALSE(UC::isDue(ago(-3600), now));
}

TEST(UpdateCheckTest, RequestIsAPlainGetWithThreeHeaders) {
  const auto request = UC::request();
  EXPECT_EQ(request.url, "https://" + kSite + "/tavrin/latest.json");
  EXPECT_EQ(request.method, "GET");
  EXPECT_FALSE(request.body);
  EXPECT_FALSE(request.handlesCookies);
  // A cached answer could hide a new version, so both local and remote caches are bypassed.
  EXPECT_EQ(request.cachePolicy, platform::HttpCachePolicy::reloadIgnoringLocalAndRemoteCacheData);
  EXPECT_EQ(request.timeoutSeconds, 15);
  // Looked up in lower case to show that header names match without regard to case.
  EXPECT_EQ(request.header("user-agent"), "Tavrin");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Accept-Language"), "en");
  // The count catches a header that was added without a line for it above.
  EXPECT_EQ(request.headers.size(), 3u);
}

TEST(UpdateCheckTest, ClientPlanKeepsNothingAndStaysOnHttps) {
  const auto plan = platform::HttpClient::plan(UC::request(), UC::session());
  // An empty refusal means the request may be sent.
  EXPECT_EQ(plan.refusal, "");
  EXPECT_EQ(plan.url, UC::feedURL());
  // The three headers once each, and libcurl's own Expect removed.
  EXPECT_EQ(std::multiset<std::string>(plan.headerLines.begin(), plan.headerLines.end()),
            (std::multiset<std::string>{"User-Agent: Tavrin", "Accept: application/json", "Accept-Language: en",
                                        "Expect:"}));
  // Cookies, a netrc file and proxy settings from the environment could each add to the request or
  // change its way, so they stay off.
  EXPECT_FALSE(plan.cookieEngine);
  EXPECT_FALSE(plan.netrc);
  EXPECT_FALSE(plan.environmentProxy);
  EXPECT_EQ(plan.protocols, "https");
  // Set apart from the protocols of the first request, so a redirect cannot lead down to plain
  // http.
  EXPECT_EQ(plan.redirectProtocols, "https");
  EXPECT_EQ(plan.maxRedirects, 5);
  // The request's 15 s limits both connecting and a stretch of slow transfer. The 30 s below
  // covers the whole transfer, so a server that keeps trickling data is also cut off.
  EXPECT_EQ(plan.connectTimeoutMs, 15000);
  EXPECT_EQ(plan.lowSpeedTimeSeconds, 15);
  EXPECT_EQ(plan.totalTimeoutMs, 30000);
  // 64 KiB is 65536; the one byte more shows that a body went over the limit.
  EXPECT_EQ(plan.bodyLimit, 65537u);
}

TEST(UpdateCheckTest, ClientRefusesWhatItCannotSendSafely) {
  auto request = UC::request();
  // Each part starts from a new valid request and changes one thing, so the refusal can be put
  // down to that change.
  request.url = "http://" + kSite + "/tavrin/latest.json";
  EXPECT_NE(platform::HttpClient::plan(request, UC::session()).refusal, "");
  request = UC::request();
  request.method = "POST";
  EXPECT_NE(platform::HttpClient::plan(request, UC::session()).refusal, "");
  request = UC::request();
  // The line break in the value would start a header line of its own if it were sent.
  request.headers.push_back({"X-Injected", "a\r\nEvil: 1"});
  EXPECT_NE(platform::HttpClient::plan(request, UC::session()).refusal, "");
  // Without an Accept header libcurl's default one is removed.
  request = UC::request();
  request.headers = {{"User-Agent", "Tavrin"}};
  auto session = UC::session();
  // Headers can come from the session as well as from the request, so both places must be without
  // Accept.
  session.additionalHeaders.clear();
  const auto plan = platform::HttpClient::plan(request, session);
  // A name with nothing after the colon is how libcurl is told to leave out a header it would add
  // itself.
  EXPECT_NE(std::find(plan.headerLines.begin(), plan.headerLines.end(), "Accept:"), plan.headerLines.end());
}

}  // namespace
}  // namespace tavrin
