// The update feed as the daily check receives it: the body and the answer's
// status through the rules that turn a reply into an outcome, and the feed
// reader itself. The input is the body; its first byte picks the status code.
// Holds: a feed that reads has a printable note of one line within its limit,
// https links without user info, a page on the product's site and digests of
// 64 lower-case hex digits; a newer version is offered only with such a link
// and is above the running version; a version reads back from its description.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <variant>

#include "fuzz_root.h"
#include "platform/unicode.h"
#include "update/update_check.h"
#include "update/update_feed.h"

namespace {

using tavrin::SemVer;
using tavrin::UpdateFeed;
using tavrin::fuzz::require;

void checkLink(const tavrin::platform::Url& url) {
  require(url.scheme() == "https", "a feed link that is not https");
  require(url.absoluteString().size() <= UpdateFeed::kMaxLinkCharacters, "a feed link over its length");
  require(!url.user() && !url.password(), "a feed link with user info");
  require(!url.host().empty(), "a feed link without a host");
}

void checkVersion(const SemVer& version) {
  const auto again = SemVer::parse(version.description());
  require(again.has_value() && *again == version, "a version reads back different");
}

void checkDownload(const UpdateFeed::Download& download) {
  checkVersion(download.version);
  checkLink(download.url);
  require(download.sha256.size() == 64, "a digest of the wrong length");
  for (char c : download.sha256) {
    require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "a digest that is not lower-case hex");
  }
}

void checkFeed(const UpdateFeed& feed) {
  checkVersion(feed.version);
  require(tavrin::platform::isValidUtf8(feed.notes), "a note that is not UTF-8");
  require(tavrin::platform::graphemeCount(feed.notes) <= UpdateFeed::kMaxNoteCharacters, "a note over its length");
  for (unsigned char c : feed.notes) require(c >= 0x20 && c != 0x7f, "a note with a control character");
  require(feed.notes.empty() || (feed.notes.front() != ' ' && feed.notes.back() != ' '), "a note with an outer space");
  require(feed.notes.find("\xe2\x80\xa8") == std::string::npos && feed.notes.find("\xe2\x80\xa9") == std::string::npos,
          "a note with a line separator");
  if (feed.page) {
    checkLink(*feed.page);
    require(UpdateFeed::onSite(*feed.page), "a page off the product's site");
  }
  if (feed.mac) checkDownload(*feed.mac);
  if (feed.windows) checkDownload(*feed.windows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static constexpr int kStatuses[] = {200, 200, 200, 204, 301, 404, 500, 0};
  const int status = input.PickValueInArray(kStatuses);
  const std::string body = input.ConsumeRemainingBytesAsString();

  const auto feed = UpdateFeed::parse(body);
  if (feed) checkFeed(*feed);

  tavrin::platform::HttpResponse response;
  response.statusCode = status;
  response.url = tavrin::platform::Url::parse(tavrin::UpdateCheck::feedURL());
  for (const char* platform : {"mac", "windows"}) {
    const auto outcome = tavrin::UpdateCheck::outcome("1.2.0", body, response, platform);
    if (const auto* newer = std::get_if<tavrin::UpdateCheck::Newer>(&outcome)) {
      require(status == 200 && feed.has_value(), "an update offered from a failed or unreadable answer");
      require(newer->version > *SemVer::parse("1.2.0"), "an update offered that is not newer");
      checkLink(newer->link);
      checkVersion(newer->version);
    }
  }
  return 0;
}
