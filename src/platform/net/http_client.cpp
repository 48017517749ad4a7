/*
 * Plans, runs and aborts HTTPS GETs, each on its own thread with its own libcurl multi handle.
 * get() turns the request and session into a Plan, refuses it or starts a Transfer, and posts the
 * result to the run loop. The client and the thread share the Transfer: the client sets `aborted`,
 * the thread sets `finished`, and both flags are atomic. The mutex guards the list of transfers
 * and is released before a thread is joined. Finished threads are joined at the next get() or by
 * abortAll().
 */
#include "platform/net/http_client.h"

#include "platform/net/curl_library.h"
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace tavrin::platform {
namespace {

std::atomic<std::uint64_t> startedCount{0};

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Session headers first, the request's replace those of the same name.
HttpHeaders mergedHeaders(const HttpRequest& request, const HttpSessionConfiguration& session) {
  // Each header put in first removes those of the same name and then goes to the end. A session
  // "Accept: a" and a request "accept: b" leave only "accept: b"; a name repeated within one list
  // keeps its last value.
  HttpHeaders merged;
  auto put = [&merged](const std::pair<std::string, std::string>& header) {
    auto same = [&header](const auto& existing) { return sameName(existing.first, header.first); };
    merged.erase(std::remove_if(merged.begin(), merged.end(), same), merged.end());
    merged.push_back(header);
  };
  for (const auto& header : session.additionalHeaders) put(header);
  for (const auto& header : request.headers) put(header);
  return merged;
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [name](const auto& h) { return sameName(h.first, name); });
}

// A line break in a name or value could start another header line, and a NUL would cut the C
// string handed to libcurl.
bool safeHeaderText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Only reached once a transfer exists, which needs the library loaded.
const CurlLibrary& lib() { return **CurlLibrary::get(); }

long milliseconds(double seconds) {
  // Written as a negation so that NaN is caught along with zero and negative values. These become
  // 1 ms because libcurl takes 0 to mean its default connect limit or no total limit. The cap of
  // 2.0e9 still fits a 32-bit long; 1.5 seconds gives 1500.
  if (!(seconds > 0)) return 1;
  return static_cast<long>(std::min(seconds * 1000.0, 2.0e9));
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { lib().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist makeList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    // A failed append returns null and leaves the old list as it was, so the result is tested
    // before it replaces `list`; otherwise the entries so far would leak.
    curl_slist* grown = lib().slist_append(list, line.c_str());
    if (grown == nullptr) break;
    list = grown;
  }
  return Slist(list);
}

}  // namespace

// Everything one transfer needs while its thread runs. `body` and `cut` need no lock, since only
// the transfer thread touches them, write() being called from inside multi_perform.
struct HttpClient::Transfer {
  Plan plan;
  std::optional<TestRoute> route;
  CURLM* multi = nullptr;
  std::atomic<bool> aborted{false};
  std::atomic<bool> finished{false};
  std::thread thread;
  std::string body;
  bool cut = false;

  ~Transfer() {
    if (multi != nullptr) lib().multi_cleanup(multi);
  }

  static size_t write(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->aborted.load()) return 0;
    const size_t bytes = size * count;
    // The inner min keeps the unsigned subtraction from wrapping below zero. With a limit of 101
    // and 90 bytes held, room is 11: a chunk of 20 adds 11 bytes and sets `cut`.
    const size_t room = transfer->plan.bodyLimit - std::min(transfer->plan.bodyLimit, transfer->body.size());
    if (bytes <= room) {
      transfer->body.append(data, bytes);
      return bytes;
    }
    // Past the limit: keep what fits and stop reading.
    transfer->body.append(data, room);
    transfer->cut = true;
    // Taking fewer bytes than offered makes libcurl end the transfer with CURLE_WRITE_ERROR, which
    // perform() tells apart from a real failure by `cut`.
    return 0;
  }

  HttpResult perform();
  void configure(CURL* easy, curl_slist* headers, curl_slist* connectTo);
};

// libcurl copies the string options but not the two lists, so the caller must keep those alive
// until the transfer is over.
void HttpClient::Transfer::configure(CURL* easy, curl_slist* headers, curl_slist* connectTo) {
  lib().easy_setopt(easy, CURLOPT_URL, plan.url.c_str());
  lib().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its time-outs, which would not suit a process with
  // several threads.
  lib().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  lib().easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  lib().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, plan.protocols.c_str());
  lib().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, plan.redirectProtocols.c_str());
  lib().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, plan.followRedirects ? 1L : 0L);
  lib().easy_setopt(easy, CURLOPT_MAXREDIRS, plan.maxRedirects);
  lib().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, plan.connectTimeoutMs);
  lib().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, plan.lowSpeedTimeSeconds);
  lib().easy_setopt(easy, CURLOPT_TIMEOUT_MS, plan.totalTimeoutMs);
  lib().easy_setopt(easy, CURLOPT_NETRC, plan.netrc ? static_cast<long>(CURL_NETRC_OPTIONAL)
                                                  : static_cast<long>(CURL_NETRC_IGNORED));
  if (plan.cookieEngine) lib().easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  if (!plan.environmentProxy) lib().easy_setopt(easy, CURLOPT_PROXY, "");
  // A new connection for every check, left behind afterwards.
  lib().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  lib().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  lib().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::write);
  lib().easy_setopt(easy, CURLOPT_WRITEDATA, this);
  if (connectTo != nullptr) lib().easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
  if (route && route->caFile) lib().easy_setopt(easy, CURLOPT_CAINFO, route->caFile->c_str());
}

HttpResult HttpClient::Transfer::perform() {
  HttpResult result;
  CURL* easy = lib().easy_init();
  if (easy == nullptr) {
    result.transportError = "no transfer handle";
    return result;
  }
  Slist headers = makeList(plan.headerLines);
  Slist connectTo = route ? makeList(route->connectTo) : Slist();
  configure(easy, headers.get(), connectTo.get());
  lib().multi_add_handle(multi, easy);

  int running = 1;
  while (running > 0 && !aborted.load()) {
    if (lib().multi_perform(multi, &running) != CURLM_OK) break;
    if (running == 0) break;
    // Sleeps until there is socket activity, a libcurl timer is due, one second has passed or
    // abortAll() calls multi_wakeup; the loop condition then sees `aborted`.
    lib().multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  // Stays in place when the loop ended before libcurl reported the transfer as done.
  CURLcode code = CURLE_ABORTED_BY_CALLBACK;
  int queued = 0;
  while (CURLMsg* message = lib().multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) code = message->data.result;
  }
  long status = 0;
  char* effective = nullptr;
  lib().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  lib().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  // A write error with `cut` set is the deliberate stop at the body limit, so it counts as a reply
  // with a shortened body.
  const bool headRead = code == CURLE_OK || (code == CURLE_WRITE_ERROR && cut);
  if (aborted.load()) {
    result.transportError = "aborted";
  } else if (!headRead || status <= 0) {
    result.transportError = lib().easy_strerror(code);
  } else {
    HttpResponse response;
    response.statusCode = static_cast<int>(status);
    // The address belongs to the easy handle, so it is parsed before easy_cleanup below.
    if (effective != nullptr) response.url = Url::parse(effective);
    result.response = response;
    result.body = std::move(body);
    result.bodyCut = cut;
  }
  // The easy handle must leave the multi handle before it is cleaned up; the multi handle itself
  // goes in ~Transfer.
  lib().multi_remove_handle(multi, easy);
  lib().easy_cleanup(easy);
  return result;
}

// The transfer library's global set-up (TLS included) is costly, so it waits for
// the first transfer instead of slowing every launch.
HttpClient::HttpClient(RunLoop& loop) : loop_(loop), alive_(std::make_shared<int>(0)) {}

HttpClient::~HttpClient() {
  // Threads are joined first, so none can post any more; dropping `alive_` then turns completions
  // still queued on the loop into no-ops.
  abortAll();
  alive_.reset();
}

std::uint64_t HttpClient::transfersStarted() { return startedCount.load(); }

void HttpClient::installTestRoute(TestRoute route) { route_ = std::move(route); }

HttpClient::Plan HttpClient::plan(const HttpRequest& request, const HttpSessionConfiguration& session) {
  Plan plan;
  plan.url = request.url;
  plan.protocols = "https";
  plan.redirectProtocols = "https";
  plan.followRedirects = session.maxRedirects > 0;
  plan.maxRedirects = std::max(0, session.maxRedirects);
  // The shorter limit serves both connecting and stalls: 60 s in the request and 30 s in the
  // session give 30000 ms and 30 s.
  const double stall = std::min(request.timeoutSeconds, session.requestTimeoutSeconds);
  plan.connectTimeoutMs = milliseconds(stall);
  // libcurl takes whole seconds here, so fractions round up, with 1 as the least: 0.2 becomes 1
  // and 2.5 becomes 3. The cap before the cast keeps huge values in range.
  plan.lowSpeedTimeSeconds = std::max(1L, static_cast<long>(std::ceil(std::min(stall, 1.0e6))));
  plan.totalTimeoutMs = milliseconds(session.resourceTimeoutSeconds);
  // One byte more than allowed is read so that a body of exactly the maximum can be told from a
  // longer one: with a maximum of 100, a body of 100 bytes is complete and one of 101 is over.
  plan.bodyLimit = session.maxBodyBytes + 1;
  plan.cookieEngine = session.cookieStorage && session.setsCookies && request.handlesCookies;
  plan.netrc = session.credentialStorage;

  const HttpHeaders headers = mergedHeaders(request, session);
  for (const auto& [name, value] : headers) {
    if (name.empty() || !safeHeaderText(name) || !safeHeaderText(value) || name.find(':') != std::string::npos) {
      plan.refusal = "bad header";
      return plan;
    }
    plan.headerLines.push_back(name + ": " + value);
  }
  // libcurl would add these on its own.
  if (!hasHeader(headers, "Accept")) plan.headerLines.push_back("Accept:");
  plan.headerLines.push_back("Expect:");

  if (request.method != "GET" || request.body) {
    plan.refusal = "only GET without a body";
    return plan;
  }
  const auto url = Url::parse(request.url);
  if (!url || url->scheme() != "https" || url->host().empty()) plan.refusal = "not an https address";
  return plan;
}

void HttpClient::get(const HttpRequest& request, const HttpSessionConfiguration& session, Completion completion) {
  reapFinished();
  std::weak_ptr<int> alive = alive_;
  RunLoop* loop = &loop_;
  // Every outcome goes through here, refusals included, so the completion runs from the loop and
  // not inside get(). The weak pointer is checked when the posted task runs, not when it is
  // queued.
  auto post = [loop, alive, completion = std::move(completion)](HttpResult result) {
    loop->async([alive, completion, result = std::move(result)]() mutable {
      if (alive.expired()) return;
      completion(std::move(result));
    });
  };

  auto transfer = std::make_shared<Transfer>();
  transfer->plan = plan(request, session);
  if (!transfer->plan.refusal.empty()) {
    HttpResult refused;
    refused.transportError = transfer->plan.refusal;
    post(std::move(refused));
    return;
  }
  transfer->route = route_;
  if (auto loaded = CurlLibrary::get(); !loaded) {
    HttpResult failed;
    failed.transportError = loaded.error().message;
    post(std::move(failed));
    return;
  }
  transfer->multi = lib().multi_init();
  if (transfer->multi == nullptr) {
    HttpResult failed;
    failed.transportError = "no transfer handle";
    post(std::move(failed));
    return;
  }
  startedCount.fetch_add(1);
  std::lock_guard lock(mutex_);
  // The list's reference outlasts the thread's own, because it is dropped only after the join; a
  // thread therefore never destroys the Transfer that holds its std::thread.
  transfers_.push_back(transfer);
  transfer->thread = std::thread([transfer, post] {
    HttpResult result = transfer->perform();
    // The client joins before it goes, so posting here never outlives the loop.
    if (!transfer->aborted.load()) post(std::move(result));
    // Set as the last step, so reapFinished() joins only threads that have nothing left to do but
    // return.
    transfer->finished.store(true);
  });
}

void HttpClient::abortAll() {
  std::vector<std::shared_ptr<Transfer>> transfers;
  {
    std::lock_guard lock(mutex_);
    transfers.swap(transfers_);
  }
  // All transfers are told to stop before the first join, so their shutdowns overlap. The flag is
  // set before the wake-up, so a woken thread finds it set.
  for (const auto& transfer : transfers) {
    transfer->aborted.store(true);
    lib().multi_wakeup(transfer->multi);
  }
  for (const auto& transfer : transfers) {
    if (transfer->thread.joinable()) transfer->thread.join();
  }
}

std::size_t HttpClient::transfersInFlight() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(transfers_.begin(), transfers_.end(), [](const auto& t) { return !t->finished.load(); }));
}

void HttpClient::reapFinished() {
  std::vector<std::shared_ptr<Transfer>> done;
  {
    std::lock_guard lock(mutex_);
    // Running transfers move to the front and finished ones to the back, from where they are taken
    // out under the lock and joined after it is released.
    auto split = std::partition(transfers_.begin(), transfers_.end(), [](const auto& t) { return !t->finished.load(); });
    done.assign(split, transfers_.end());
    transfers_.erase(split, transfers_.end());
  }
  for (const auto& transfer : done) {
    if (transfer->thread.joinable()) transfer->thread.join();
  }
}

}  // namespace tavrin::platform
