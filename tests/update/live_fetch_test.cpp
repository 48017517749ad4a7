// The live fetch against the stand-in feed server over TLS on loopback: each
// case gives its outcome (from the log line), state and About line.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "feed_server.h"
#include "platform/net/http_client.h"
#include "platform/run_loop.h"
#include "update/update_check.h"
#include "update/update_checks.h"
#include "update_checks_fixture.h"

namespace tavrin {
namespace {

using platform::Json;
using testing::FeedServer;
using testing::siteLink;

// Sixty-four hex digits, the length of a SHA-256 written in hex, so the download blocks carry a
// digest of the right form.
const std::string kDigest(64, 'a');
const char* kFailedLine = "Couldn't check for updates. Try again later.";
const char* kNewestLine = "You have the newest version.";

// The content type is set apart from the text, so a case can label a valid feed as text/html and
// show that the label does not decide the outcome.
Json body(const Json& feed, int status = 200, const char* type = "application/json") {
  return Json{{"kind", "body"}, {"status", status}, {"content_type", type}, {"body", platform::dumpJson(feed)}};
}

// Has both a page and a mac download link, and no version inside the mac block, so the top-level
// version is the one compared.
Json feedDocument(const char* version) {
  return Json{{"version", version},
              {"notes", "New Year update."},
              {"page", siteLink("/products/tavrin")},
              {"mac", {{"url", siteLink("/m.dmg")}, {"sha256", kDigest}}}};
}

// The redirect answer itself carries a valid feed with a newer version. A client that read this
// body instead of acting on the redirect would report "newer", and the failure cases would catch
// it.
Json redirect(const std::string& location) {
  return Json{{"kind", "redirect"}, {"location", location}, {"body", platform::dumpJson(feedDocument("0.1.0-beta.14"))}};
}

// The server is shared by the whole suite, while the loop is new for each test. What the server
// answers and what it has recorded therefore carry over, so a test sets its scene, and clears old
// requests if it counts them, before it fetches.
class LiveFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new FeedServer(); }
  static void TearDownTestSuite() {
    delete server;
    // Leaves no dangling pointer in the static once the suite is done.
    server = nullptr;
  }

  // The strings stay empty when nothing was logged, so a check that ends without a log line fails
  // the comparisons instead of passing by accident.
  struct Result {
    UpdateState state;
    std::string line;
    std::string result;  // "newer", "current" or "failed"
    std::string reason;
    double seconds = 0;
  };

  // Runs one manual check from end to end: sets the scene, wires a real client to the server's
  // route, starts the check, runs the loop until the state leaves checking, then reads the last
  // log event. The session can be replaced to shorten timeouts, and the last argument picks a
  // certificate that does not match the host.
  Result check(const Json& scene, const std::string& running,
               platform::HttpSessionConfiguration session = UpdateCheck::session(),
               bool certificateForAnotherHost = false) {
    server->scene(scene);
    // A new preferences directory for each call, so an update remembered by one case cannot show
    // up in the next. It is declared before the checks object and so is removed after it.
    testing::TempDir prefsDir;
    platform::HttpClient client(loop);
    client.installTestRoute(server->route(certificateForAnotherHost));
    std::vector<testing::LoggedEvent> events;
    UpdateChecksHooks hooks;
    // The hook keeps a reference to the events, which works because they are declared before the
    // checks object and outlive it.
    hooks.log = [&events](DiagnosticLevel, std::string_view component, std::string_view event,
                          const DiagnosticFields& fields) {
      events.push_back({std::string(component), std::string(event), fields});
    };
    UpdateChecksOptions options;
    options.loop = &loop;
    options.bundleVersion = running;
    UpdateChecks checks(platform::Preferences("test.live", prefsDir.path()), hooks, options);
    checks.installLiveFetch(UpdateChecks::liveFetch(client, session));
    std::string line;
    checks.attachRow([&line](const UpdateRowContent& row) { line = row.line; });

    const auto start = std::chrono::steady_clock::now();
    // The trigger has to be manual: a failed background check brings back the earlier state, and
    // the failed state and its line would not be seen here.
    checks.checkForUpdates(UpdateTrigger::manual, loop.clock().wallNow());
    // Returns as soon as the check ends. The 40 s limit lies above the 30 s total timeout of the
    // standard session, so a transfer that runs into that timeout can still report its own
    // failure.
    loop.runUntil([&checks] { return !checks.state().is(UpdateState::Kind::checking); }, 40);
    Result result{checks.state(), line, "", "",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    // The outcome is taken from the last event logged; back() on an empty vector would be
    // undefined.
    if (!events.empty()) {
      result.result = events.back().field("result");
      result.reason = events.back().field("reason");
    }
    return result;
  }

  static FeedServer* server;
  platform::RunLoop loop;
};

FeedServer* LiveFetchTest::server = nullptr;

TEST_F(LiveFetchTest, FeedsAndVersions) {
  struct Case {
    const char* name;
    Json scene;
    const char* running;
    const char* result;
    const char* line;
  };
  // The mac block's own version must win over the top-level one. Running beta.14 is current
  // although the top level says beta.15, and running beta.13 is offered beta.14. With no notes,
  // the line ends after "download."
  Json perPlatform = {{"version", "0.1.0-beta.15"},
                      {"windows", {{"url", siteLink("/w.exe")}, {"sha256", kDigest}}},
                      {"mac", {{"version", "0.1.0-beta.14"}, {"url", siteLink("/m.dmg")}, {"sha256", kDigest}}}};
  // 0.2.0 is above the running version, but without a mac block there is nothing to offer, so the
  // result is current and not a failure.
  Json noMac = {{"version", "0.2.0"}, {"windows", {{"url", siteLink("/w.exe")}, {"sha256", kDigest}}}};
  const Case cases[] = {
      {"newer", body(feedDocument("0.1.0-beta.14")), "0.1.0-beta.13", "newer",
       "Tavrin 0.1.0-beta.14 is ready to download. New Year update."},
      {"same", body(feedDocument("0.1.0-beta.14")), "0.1.0-beta.14", "current", kNewestLine},
      {"older feed", body(feedDocument("0.1.0-beta.14")), "0.2.0", "current", kNewestLine},
      {"per-platform block, same", body(perPlatform), "0.1.0-beta.14", "current", kNewestLine},
      {"per-platform block, newer", body(perPlatform), "0.1.0-beta.13", "newer",
       "Tavrin 0.1.0-beta.14 is ready to download."},
      {"no mac block", body(noMac), "0.1.0-beta.13", "current", kNewestLine},
      {"wrong content type", body(feedDocument("0.1.0-beta.14"), 200, "text/html"), "0.1.0-beta.13", "newer",
       "Tavrin 0.1.0-beta.14 is ready to download. New Year update."},
  };
  for (const auto& c : cases) {
    const Result r = check(c.scene, c.running);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
  }
  // Fetched again because the table compares the result and the line but not the link.
  const Result perPlatformNewer = check(body(perPlatform), "0.1.0-beta.13");
  EXPECT_EQ(perPlatformNewer.state.link(), siteLink("/m.dmg")) << "no page: the download link";
}

TEST_F(LiveFetchTest, FailuresEndAsOneOutcomeAndAQuietLine) {
  // A std::string, so that the addresses below can be joined with +.
  const std::string site(UpdateFeed::siteDomain());
  struct Case {
    const char* name;
    Json scene;
    const char* reason;
  };
  // The reason tells how far a reply got. An https redirect to another site completes and is then
  // refused as "redirected". A redirect to plain http, or one that leads back to the feed address
  // until the limit is hit, breaks the transfer and counts as "offline". Oversized bodies are cut,
  // no longer parse, and end as "bad-feed".
  const Case cases[] = {
      {"404", body(Json{{"error", "missing"}}, 404, "text/html"), "http-404"},
      {"html with 200", Json{{"kind", "body"}, {"body", "<html>hello</html>"}}, "bad-feed"},
      {"off-site redirect", redirect("https://elsewhere.test/latest.json"), "redirected"},
      {"plain http redirect", redirect("http://" + site + "/latest.json"), "offline"},
      {"redirect loop", redirect("https://" + site + "/tavrin/latest.json"), "offline"},
      {"10 MB body", Json{{"kind", "huge"}, {"bytes", 10 * 1024 * 1024}}, "bad-feed"},
      {"endless body", Json{{"kind", "endless"}}, "bad-feed"},
  };
  // The user sees the same state and line in each case; the cause appears in the log reason.
  for (const auto& c : cases) {
    const Result r = check(c.scene, "0.1.0-beta.13");
    EXPECT_EQ(r.result, "failed") << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_EQ(r.state, UpdateState::failed()) << c.name;
    EXPECT_EQ(r.line, kFailedLine) << c.name;
  }
}

TEST_F(LiveFetchTest, CertificateForAnotherHostIsATransportFailure) {
  // The scene is a valid newer feed, so the certificate is the one thing that can make this check
  // fail.
  const Result r = check(body(feedDocument("0.1.0-beta.14")), "0.1.0-beta.13", UpdateCheck::session(), true);
  EXPECT_EQ(r.reason, "offline");
  EXPECT_EQ(r.line, kFailedLine);
}

TEST_F(LiveFetchTest, StalledServerTimesOut) {
  auto session = UpdateCheck::session();
  // The server stalls for 20 s against limits of 1 s and 2 s. Finishing in under 10 s shows that
  // the client gave up and did not wait for the server.
  session.requestTimeoutSeconds = 1;
  session.resourceTimeoutSeconds = 2;
  const Result r = check(Json{{"kind", "stall"}, {"seconds", 20}}, "0.1.0-beta.13", session);
  EXPECT_EQ(r.reason, "offline");
  EXPECT_LT(r.seconds, 10);
}

TEST_F(LiveFetchTest, SendsExactlyThePlainRequest) {
  // Earlier tests used the same server, and their requests would spoil the count below.
  server->clearRequests();
  check(body(feedDocument("0.1.0-beta.14")), "0.1.0-beta.13");
  const auto requests = server->requests();
  // Must stop the test on failure, since the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(platform::jsonStringOr(requests[0], "method", ""), "GET");
  EXPECT_EQ(platform::jsonStringOr(requests[0], "path", ""), "/tavrin/latest.json");
  std::map<std::string, std::string> headers;
  // Each header arrives as a pair of name and value. Comparing the whole map also catches a header
  // that was added, not just one that is missing or wrong.
  for (const auto& pair : requests[0]["headers"]) headers[pair[0].get<std::string>()] = pair[1].get<std::string>();
  EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Host", std::string(UpdateFeed::siteDomain())},
                                                         {"User-Agent", "Tavrin"},
                                                         {"Accept", "application/json"},
                                                         {"Accept-Language", "en"}}));
}

// Uses the client directly, because the update check turns a cut body into "bad-feed" and its size
// is lost. The expected 65537 is 64 * 1024 + 1, far below the 10485760 bytes the server offers.
TEST_F(LiveFetchTest, LongBodyIsCutOneBytePastTheLimit) {
  server->scene(Json{{"kind", "huge"}, {"bytes", 10 * 1024 * 1024}});
  platform::HttpClient client(loop);
  client.installTestRoute(server->route());
  std::optional<platform::HttpResult> got;
  client.get(UpdateCheck::request(), UpdateCheck::session(), [&got](platform::HttpResult r) { got = std::move(r); });
  loop.runUntil([&got] { return got.has_value(); }, 30);
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->response && got->body);
  EXPECT_EQ(got->response->statusCode, 200);
  EXPECT_EQ(got->body->size(), 65537u);
  EXPECT_TRUE(got->bodyCut);
}

TEST_F(LiveFetchTest, QuitAbortsATransferInFlightWithoutCallingBack) {
  server->scene(Json{{"kind", "stall"}, {"seconds", 20}});
  bool called = false;
  auto client = std::make_unique<platform::HttpClient>(loop);
  client->installTestRoute(server->route());
  client->get(UpdateCheck::request(), UpdateCheck::session(), [&called](platform::HttpResult) { called = true; });
  // The condition is never true, so the loop runs for the full 0.3 s and the transfer gets under
  // way before the client is destroyed.
  loop.runUntil([] { return false; }, 0.3);
  EXPECT_EQ(client->transfersInFlight(), 1u);
  const auto start = std::chrono::steady_clock::now();
  // Destroying the client must abort the transfer at once, not wait out the 20 s stall.
  client.reset();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
  // Runs whatever is still queued, so that a late callback would be seen by the next line.
  loop.drain();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavrin
