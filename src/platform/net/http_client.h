// HttpClient: HTTPS GET on libcurl, one transfer per call, each on a thread of
// its own; the result is posted to the client's run loop (the main loop in the
// application), never run on the transfer thread.
//
// Rules:
// - https only, also for redirects (at most `maxRedirects`); a redirect to any
//   other scheme is not followed and ends as a transport failure.
// - Exactly the request's and the session's headers are sent (no default
//   Accept, no Expect, no Accept-Encoding); no cookie engine unless the session
//   and the request both keep cookies; .netrc only with credential storage; no
//   cache ever; proxies from the environment are not used.
// - Connect and stall limits come from the request time-out (the shorter of
//   request and session), the whole transfer from the session's resource time-out.
// - The body read stops at `maxBodyBytes` + 1 bytes: the result carries that
//   much and `bodyCut`, with the response head.
// - Destroying the client (or `abortAll`) aborts every transfer in flight at
//   once and joins its thread; completions not yet run are dropped, so none
//   reaches an owner that is gone.
// - `installTestRoute` (tests only) sends host:port pairs to loopback ports and
//   trusts a test CA file; a normal run never calls it.
// - `get` and `abortAll` are called on the loop's thread. `transfersStarted()`
//   counts every transfer the process started, for tests that prove none ran.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_request.h"
#include "platform/run_loop.h"

namespace tavrin::platform {

class HttpClient {
 public:
  using Completion = std::function<void(HttpResult)>;

  // The libcurl options one transfer is made with, computed before anything starts.
  struct Plan {
    std::string url;
    std::vector<std::string> headerLines;  // "Name: value"; removals end with ":"
    bool cookieEngine = false;
    bool netrc = false;
    std::string protocols;          // allowed schemes, comma separated
    std::string redirectProtocols;  // allowed redirect schemes
    bool followRedirects = true;
    long maxRedirects = 0;
    long connectTimeoutMs = 0;
    long lowSpeedTimeSeconds = 0;  // a stall of this long (below 1 byte/s) ends the transfer
    long totalTimeoutMs = 0;
    std::size_t bodyLimit = 0;      // bytes read at most
    bool environmentProxy = false;
    std::string refusal;            // non-empty: the request cannot be made (why)
  };

  struct TestRoute {
    std::vector<std::string> connectTo;  // libcurl CONNECT_TO entries, "host:port:addr:port"
    std::optional<std::filesystem::path> caFile;
  };

  // Results are posted to `loop`, which must outlive the client.
  explicit HttpClient(RunLoop& loop);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  static Plan plan(const HttpRequest& request, const HttpSessionConfiguration& session);
  static std::uint64_t transfersStarted();

  void installTestRoute(TestRoute route);

  // Starts the transfer; `completion` runs later on the loop, exactly once
  // unless the client is destroyed first. A refused plan completes as a
  // transport failure without a transfer.
  void get(const HttpRequest& request, const HttpSessionConfiguration& session, Completion completion);
  void abortAll();
  std::size_t transfersInFlight() const;

  struct Transfer;

 private:
  void reapFinished();

  RunLoop& loop_;
  std::optional<TestRoute> route_;
  std::shared_ptr<int> alive_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Transfer>> transfers_;
};

}  // namespace tavrin::platform
