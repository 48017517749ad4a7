/*
 * Feeds canned versions, feeds and replies to the update code and compares the answers with
 * expected values. Links derives the addresses from one domain, the feed builders put them into
 * JSON documents, and the outcome checks pair such a document with an in-memory reply. Each check
 * is a function returning one bool; runUpdateChecks names and collects them, and
 * updateCheckSelftest prints the summary and reduces the list to a single result. The checks share
 * only constant data, so none depends on another having run.
 */
#include "selftest/update_check_selftest.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "platform/dates.h"
#include "platform/json.h"
#include "platform/net/http_client.h"
#include "update/sem_ver.h"
#include "update/update_check.h"
#include "update/update_feed.h"

namespace tavrin {
namespace {

using platform::Json;
using Outcome = UpdateCheck::Outcome;

// 32 repeats of two characters give 64 hex digits, the length of a SHA-256 digest. The upper-case
// form goes into the feed's mac block while feedParses expects the lower-case one, so the parser
// has to normalise case.
const std::string kUpperDigest = [] {
  std::string text;
  for (int i = 0; i < 32; ++i) text += "AB";
  return text;
}();
const std::string kLowerDigest = [] {
  std::string text;
  for (int i = 0; i < 32; ++i) text += "ab";
  return text;
}();
constexpr const char* kOutsideHost = "elsewhere.test";
// Holds outer spaces, a line break and a double space; kCleanNotes is the same text with each
// inner run of white space reduced to one space and the ends trimmed.
constexpr const char* kNotes = "  New Year update.\nFaster  start. ";
constexpr const char* kCleanNotes = "New Year update. Faster start.";

std::optional<SemVer> version(const char* text) { return SemVer::parse(text); }

std::string bytes(const Json& document) { return platform::dumpJson(document); }

struct Links {
  std::string site;
  std::string link(const std::string& host, const char* path, const char* scheme = "https") const {
    return std::string(scheme) + "://" + host + path;
  }
  std::string feed() const { return link(site, "/tavrin/latest.json"); }
  std::string page() const { return link(site, "/products/tavrin"); }
  std::string mac() const { return link(site, "/tavrin/Tavrin-0.1.0-beta.14.dmg"); }
  std::string windows() const { return link(site, "/tavrin/Tavrin-Setup-0.1.0-beta.14.exe"); }
  std::string outsidePage() const { return link(kOutsideHost, "/tavrin"); }
  // Right host but plain http, so the scheme is the only thing wrong with it.
  std::string plainMac() const { return link(site, "/a.dmg", "http"); }
  std::string secondWindows() const { return link(site, "/a.exe"); }
  // The part before "@" is login data and not the host, so this link has the right host and must
  // be dropped for carrying a login.
  std::string userInfoPage() const { return link("tester:secret@" + site, "/x"); }
  // The host starts with the site's name but ends in the outside one, so a rule that compared only
  // the beginning would accept it.
  std::string lookAlikePage() const { return link(site + "." + kOutsideHost, "/x"); }
  std::string wwwPage() const { return link("www." + site, "/products/tavrin"); }
  std::string w() const { return link(site, "/w.exe"); }
  std::string m() const { return link(site, "/m.dmg"); }
  std::string outsideFeed() const { return link(kOutsideHost, "/latest.json"); }
};

// The address stands for where the reply finally came from, which lets a check imitate a redirect
// by passing another host.
std::optional<platform::HttpResponse> response(int status, const std::string& address) {
  return platform::HttpResponse{status, platform::Url::parse(address)};
}

Json block(const std::string& url, const std::string& sha) { return Json{{"url", url}, {"sha256", sha}}; }

Json fullFeed(const Links& l) {
  return Json{{"version", "0.1.0-beta.14"},
              {"notes", kNotes},
              {"page", l.page()},
              {"mac", block(l.mac(), kUpperDigest)},
              {"windows", block(l.windows(), kLowerDigest)}};
}

// The mac block has its own version, beta.14, below the top-level beta.15, and there is no page
// link. This shows which version and which link win for each platform.
Json perPlatformFeed(const Links& l) {
  Json mac = {{"version", "0.1.0-beta.14"}, {"url", l.m()}, {"sha256", kLowerDigest}};
  return Json{{"version", "0.1.0-beta.15"}, {"windows", block(l.w(), kLowerDigest)}, {"mac", mac}};
}

Json windowsOnlyFeed(const Links& l) {
  return Json{{"version", "0.2.0"}, {"windows", block(l.w(), kLowerDigest)}};
}

// Both parsed values are dereferenced without a test, so callers must pass a valid version and
// link.
Outcome newer(const char* text, const std::string& link, const std::string& notes) {
  return UpdateCheck::Newer{*version(text), *platform::Url::parse(link), notes};
}

bool semverOrder() {
  // Strictly ascending, and it must stay so, since only neighbours are compared. It covers the
  // less obvious precedence rules: numeric parts sort below words (alpha.1 before alpha.beta),
  // numbers compare by value (beta.2 before beta.11), and a pre-release comes before its release.
  const char* list[] = {"0.1.0-alpha", "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta",
                        "0.1.0-beta.2", "0.1.0-beta.11", "0.1.0-beta.13", "0.1.0-rc.1",
                        "0.1.0", "0.1.1", "0.2.0", "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(list); ++i) {
    const auto a = version(list[i]);
    const auto b = version(list[i + 1]);
    // Both directions are tested, so a comparison that answers true for everything fails as well.
    if (!a || !b || !(*a < *b) || *b < *a) return false;
  }
  return true;
}

// Compared as text, "9" would sort after "13" and a user on beta.9 would never be offered beta.13.
bool semverBetaNumbers() {
  const auto b9 = version("0.1.0-beta.9");
  const auto b13 = version("0.1.0-beta.13");
  const auto b14 = version("0.1.0-beta.14");
  return b9 && b13 && b14 && *b9 < *b13 && *b13 < *b14;
}

// The first pair differs by the leading "v" and the build suffix and must be equal; the second
// differs in the suffix alone and must not be ordered by it.
bool semverEqualIgnoresBuildAndV() {
  const auto a = version("v0.1.0-beta.13+20261113");
  const auto b = version("0.1.0-beta.13");
  if (!a || !b || *a != *b) return false;
  const auto x = version("0.1.0-beta.13+a");
  const auto y = version("0.1.0-beta.13+b");
  return x && y && !(*x < *y);
}

bool semverRejectsBad() {
  // Covers missing and surplus parts, leading zeros, empty identifiers, characters outside the
  // permitted set, inner and outer spaces, and an overlong run of digits.
  const std::string texts[] = {"", "dev", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-beta..1",
                               "1.0.0-beta.01", "1.0.0+", "1.0.0-b\u00e9", " 1. 0.0", "1.0.0-beta_1",
                               std::string(70, '1')};
  return std::none_of(std::begin(texts), std::end(texts), [](const std::string& t) { return SemVer::parse(t); });
}

bool semverDescription() {
  const auto v = version("v0.1.0-beta.14+x");
  return v && v->description() == "0.1.0-beta.14";
}

bool feedParses(const Links& l) {
  const auto feed = UpdateFeed::parse(bytes(fullFeed(l)));
  if (!feed || feed->version.description() != "0.1.0-beta.14" || feed->notes != kCleanNotes) return false;
  if (!feed->page || feed->page->absoluteString() != l.page()) return false;
  if (!feed->mac || feed->mac->sha256 != kLowerDigest) return false;
  return feed->windows && feed->windows->url.lastPathComponent() == "Tavrin-Setup-0.1.0-beta.14.exe";
}

// Besides text that is not JSON, this covers valid JSON of the wrong shape: an array, a version
// that is no semantic version, a version given as a number, and an object without one.
bool feedRejectsBroken() {
  const std::string inputs[] = {"",
                                "not json",
                                "<html>404</html>",
                                "[]",
                                bytes(Json{{"version", "beta"}}),
                                bytes(Json{{"version", 14}}),
                                bytes(Json{{"notes", "x"}}),
                                std::string(UpdateFeed::maxBytes + 1, '\0')};
  return std::none_of(std::begin(inputs), std::end(inputs), [](const std::string& in) { return UpdateFeed::parse(in); });
}

bool feedDropsUnsafeLinks(const Links& l) {
  // Each link has a different defect: a foreign host, plain http, and a digest that is too short
  // beside a good address. The feed itself must still parse, because a bad link is dropped without
  // losing the version.
  Json unsafe = {{"version", "0.2.0"},
                 {"page", l.outsidePage()},
                 {"mac", block(l.plainMac(), kLowerDigest)},
                 {"windows", block(l.secondWindows(), "abc")}};
  const auto first = UpdateFeed::parse(bytes(unsafe));
  if (!first || first->page || first->mac || first->windows) return false;
  const auto userInfo = UpdateFeed::parse(bytes(Json{{"version", "0.2.0"}, {"page", l.userInfoPage()}}));
  if (!userInfo || userInfo->page) return false;
  const auto lookAlike = UpdateFeed::parse(bytes(Json{{"version", "0.2.0"}, {"page", l.lookAlikePage()}}));
  if (!lookAlike || lookAlike->page) return false;
  const auto www = UpdateFeed::parse(bytes(Json{{"version", "0.2.0"}, {"page", l.wwwPage()}}));
  // The www host is the accepted counterpart, so a parser that dropped all page links would fail
  // here.
  return www && www->page;
}

bool feedNoteOneShortLine() {
  // The length is given because the text contains a NUL, which would otherwise end it after "a".
  // The NUL becomes one space, and so does the whole run of carriage return, line feed and tab.
  const std::string controls("a\0b\r\n\tc", 7);
  if (UpdateFeed::plainNote(controls) != "a b c") return false;
  const std::string cut = UpdateFeed::plainNote(std::string(400, 'x'));
  // 400 characters are cut to 159 plus the ellipsis, 160 in all.
  return cut == std::string(159, 'x') + "\u2026";
}

bool outcomeIs(const Outcome& got, const Outcome& expected) { return got == expected; }

// The feed has both a page and a mac download, and the page is the link expected in the answer.
bool outcomeNewer(const Links& l) {
  return outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", bytes(fullFeed(l)), response(200, l.feed())),
                   newer("0.1.0-beta.14", l.page(), kCleanNotes));
}

bool outcomeSameAndOlder(const Links& l) {
  // Current carries the feed's version and not the running one: a program at 0.2.0 still gets
  // beta.14 back.
  const Outcome expected = UpdateCheck::Current{"0.1.0-beta.14"};
  return outcomeIs(UpdateCheck::outcome("0.1.0-beta.14", bytes(fullFeed(l)), response(200, l.feed())), expected) &&
         outcomeIs(UpdateCheck::outcome("0.2.0", bytes(fullFeed(l)), response(200, l.feed())), expected);
}

bool outcomeWindowsBlock(const Links& l) {
  return outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", bytes(fullFeed(l)), response(200, l.feed()), "windows"),
                   newer("0.1.0-beta.14", l.page(), kCleanNotes));
}

// No platform is passed, so the mac block applies. Running beta.14 is current despite the
// top-level beta.15; running beta.13 is offered beta.14 with the download link, as there is no
// page. A feed with only a windows block offers nothing, even though 0.2.0 is higher than beta.13.
bool outcomePlatformVersion(const Links& l) {
  const auto ok = response(200, l.feed());
  if (!outcomeIs(UpdateCheck::outcome("0.1.0-beta.14", bytes(perPlatformFeed(l)), ok),
                 UpdateCheck::Current{"0.1.0-beta.14"})) {
    return false;
  }
  if (!outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", bytes(perPlatformFeed(l)), ok),
                 newer("0.1.0-beta.14", l.m(), ""))) {
    return false;
  }
  return outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", bytes(windowsOnlyFeed(l)), ok), UpdateCheck::Current{"0.2.0"});
}

// Every failure has its own reason word, and some inputs show which one wins: a 404 with an HTML
// body reports the status and not a bad feed, and a good feed from another host is still refused
// as redirected.
bool outcomeFailsQuietly(const Links& l) {
  using UpdateCheck::Failed;
  const std::string full = bytes(fullFeed(l));
  return outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", std::nullopt, std::nullopt), Failed{"offline"}) &&
         outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", std::string("<html>"), response(404, l.feed())),
                   Failed{"http-404"}) &&
         outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", std::string("{oops"), response(200, l.feed())),
                   Failed{"bad-feed"}) &&
         outcomeIs(UpdateCheck::outcome("0.1.0-beta.13", full, response(200, l.outsideFeed())), Failed{"redirected"}) &&
         outcomeIs(UpdateCheck::outcome("dev", full, response(200, l.feed())), Failed{"no-version"});
}

bool requestPlainGet(const Links& l) {
  const platform::HttpRequest request = UpdateCheck::request();
  const auto url = platform::Url::parse(request.url);
  if (request.method != "GET" || !url || url->absoluteString() != l.feed()) return false;
  if (url->query() || url->fragment() || request.handlesCookies || request.body) return false;
  if (request.header("User-Agent") != "Tavrin" || request.header("Accept-Language") != "en") return false;
  std::set<std::string> names;
  for (const auto& header : request.headers) names.insert(header.first);
  // The set hides repeats, so its size is compared with the header count: four headers with three
  // names would fail.
  return names == std::set<std::string>{"User-Agent", "Accept", "Accept-Language"} &&
         names.size() == request.headers.size();
}

bool sessionKeepsNothing() {
  const platform::HttpSessionConfiguration session = UpdateCheck::session();
  if (session.cookieStorage || session.setsCookies || session.urlCache || session.credentialStorage) return false;
  // What the client would make of it, inspected without starting anything.
  const auto plan = platform::HttpClient::plan(UpdateCheck::request(), session);
  // Redirects are held to https as well, so a reply cannot lead the client to a plain http
  // address.
  return plan.refusal.empty() && !plan.cookieEngine && !plan.netrc && plan.protocols == "https" &&
         plan.redirectProtocols == "https";
}

bool onceADay() {
  const auto now = platform::fromEpochSeconds(1'800'000'000.0);
  auto at = [now](double offset) { return std::optional(now + std::chrono::duration_cast<platform::WallTime::duration>(
                                                                   std::chrono::duration<double>(offset))); };
  // Offsets are seconds from now. A check 86000 seconds ago is 400 short of a day and not yet due,
  // while exactly 86400 is due. A last check in the future, as after the clock was set back, is
  // due too; otherwise checks would stop until that time came.
  return UpdateCheck::isDue(std::nullopt, now) && !UpdateCheck::isDue(at(-3600), now) &&
         !UpdateCheck::isDue(at(-86000), now) && UpdateCheck::isDue(at(-86400), now) &&
         UpdateCheck::isDue(at(7200), now);
}

}  // namespace

UpdateCheckResults runUpdateChecks(const UpdateCheckSelftestOptions& options) {
  // UpdateCheck::request() takes no domain, so request_plain_get passes only when this one matches
  // the address built there.
  const Links l{options.makerDomain.value_or(std::string(UpdateFeed::siteDomain()))};
  return {
      {"semver_order", semverOrder()},
      {"semver_beta_numbers_by_value", semverBetaNumbers()},
      {"semver_equal_ignores_build_and_v", semverEqualIgnoresBuildAndV()},
      {"semver_rejects_bad", semverRejectsBad()},
      {"semver_description", semverDescription()},
      {"feed_parses", feedParses(l)},
      {"feed_rejects_broken", feedRejectsBroken()},
      {"feed_drops_unsafe_links", feedDropsUnsafeLinks(l)},
      {"feed_note_one_short_line", feedNoteOneShortLine()},
      {"outcome_newer", outcomeNewer(l)},
      {"outcome_same_and_older", outcomeSameAndOlder(l)},
      {"outcome_windows_block", outcomeWindowsBlock(l)},
      {"outcome_platform_version", outcomePlatformVersion(l)},
      {"outcome_fails_quietly", outcomeFailsQuietly(l)},
      {"request_plain_get", requestPlainGet(l)},
      {"session_keeps_nothing", sessionKeepsNothing()},
      {"once_a_day", onceADay()},
  };
}

std::string updateCheckSummary(const UpdateCheckResults& results) {
  std::vector<std::string> failed;
  for (const auto& [name, passed] : results) {
    if (!passed) failed.push_back(name);
  }
  // Only the copied names are sorted; the results keep their order. With 2 of 17 failed the line
  // reads "15/17 passed" followed by both names.
  std::sort(failed.begin(), failed.end());
  std::string line = "Update check selftest: " + std::to_string(results.size() - failed.size()) + "/" +
                     std::to_string(results.size()) + " passed";
  if (failed.empty()) return line;
  line += "; failed: ";
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (i > 0) line += ", ";
    line += failed[i];
  }
  return line;
}

bool updateCheckSelftest() { return updateCheckSelftest({}); }

bool updateCheckSelftest(const UpdateCheckSelftestOptions& options) {
  const UpdateCheckResults results = runUpdateChecks(options);
  std::ostream& out = options.out != nullptr ? *options.out : std::cout;
  out << updateCheckSummary(results) << std::endl;
  return std::all_of(results.begin(), results.end(), [](const auto& entry) { return entry.second; });
}

}  // namespace tavrin
