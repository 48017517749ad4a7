/*
 * Turns the bytes of an update document into an UpdateFeed value, or into nothing. `parse` insists
 * on a JSON object with a readable version; after that, a bad page or download block costs only
 * its own field. Links go through `httpsURL`, the page also through `onSite`, and the note through
 * `plainNote`. The feed's version is set before the download blocks are read, because a block
 * without a version of its own takes that one.
 */
#include "update/update_feed.h"

#include <algorithm>

#include <unicode/utf8.h>

#include "platform/json.h"
#include "platform/unicode.h"

namespace tavrin {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";

// Changes ASCII letters alone, whatever the locale: 'A' (65) becomes 'a' (97), and bytes above 127
// pass unchanged.
std::string lowercasedAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// Upper-case digits are accepted but stored in lower case, so digests that differ only in case
// compare equal.
std::optional<std::string> digest(const platform::Json& block) {
  auto text = platform::jsonString(block, "sha256");
  if (!text || text->size() != 64) return std::nullopt;
  if (text->find_first_not_of(kHexDigits) != std::string::npos) return std::nullopt;
  return lowercasedAscii(*text);
}

std::optional<UpdateFeed::Download> downloadBlock(const platform::Json& document, std::string_view key,
                                                  const SemVer& feedVersion) {
  const platform::Json* block = platform::jsonObject(document, key);
  if (block == nullptr) return std::nullopt;
  auto link = platform::jsonString(*block, "url");
  if (!link) return std::nullopt;
  auto url = UpdateFeed::httpsURL(*link);
  if (!url) return std::nullopt;
  auto sha = digest(*block);
  if (!sha) return std::nullopt;
  SemVer version = feedVersion;
  // Without this member the block keeps the feed's version; one that is present but unreadable
  // drops the block instead of falling back.
  if (const platform::Json* value = platform::jsonMember(*block, "version")) {
    if (!value->is_string()) return std::nullopt;
    auto parsed = SemVer::parse(value->get<std::string>());
    if (!parsed) return std::nullopt;
    version = std::move(*parsed);
  }
  return UpdateFeed::Download{std::move(version), std::move(*url), std::move(*sha)};
}

// Calls `visit(scalar, bytes)` for each scalar; a broken sequence is U+FFFD.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t at = 0;
  while (at < length) {
    const int32_t start = at;
    UChar32 scalar = 0;
    // U8_NEXT moves `at` past what it read and gives a negative scalar for a broken sequence, so
    // the loop advances over bad bytes too.
    U8_NEXT(data, at, length, scalar);
    if (scalar < 0) {
      visit(char32_t{0xFFFD}, std::string_view("\xEF\xBF\xBD"));
    } else {
      visit(static_cast<char32_t>(scalar), text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
}

// The first `count` characters. Only a prefix holding a few more characters is
// segmented, so a long note costs little more than a short one.
std::string firstCharacters(const std::string& text, std::size_t count) {
  // Four bytes is the longest UTF-8 form of one scalar, so a count of 159 starts with (159 + 2) *
  // 4 = 644 bytes. Characters made of several scalars can need more; the window then doubles until
  // enough fit or it covers the whole text.
  for (std::size_t window = (count + 2) * 4;; window *= 2) {
    if (window >= text.size()) return platform::graphemePrefix(text, count);
    const std::string_view head(text.data(), window);
    // Two whole characters past the cut keep its boundary where the full text has it.
    if (platform::graphemeCount(head) >= count + 2) return platform::graphemePrefix(head, count);
  }
}

bool replacedBySpace(char32_t scalar) {
  if (scalar < 0x80) return scalar < 0x20 || scalar == 0x7F;  // ASCII controls, without asking ICU
  if (scalar == 0x2028 || scalar == 0x2029) return true;  // Zl, Zp
  return platform::isControl(scalar);
}

}  // namespace

std::string_view UpdateFeed::siteDomain() { return TAVRIN_UPDATE_SITE_DOMAIN; }

std::optional<UpdateFeed> UpdateFeed::parse(std::string_view data) {
  if (data.empty() || data.size() > maxBytes) return std::nullopt;
  auto parsed = platform::parseJson(data);
  if (!parsed.value || !parsed.value->is_object()) return std::nullopt;
  const platform::Json& document = *parsed.value;

  auto versionText = platform::jsonString(document, "version");
  if (!versionText) return std::nullopt;
  auto version = SemVer::parse(*versionText);
  if (!version) return std::nullopt;

  UpdateFeed feed;
  feed.version = std::move(*version);
  if (auto pageText = platform::jsonString(document, "page")) {
    auto page = httpsURL(*pageText);
    // A page that fails either test leaves the field empty, and the feed still stands.
    if (page && onSite(*page)) feed.page = std::move(page);
  }
  feed.notes = plainNote(platform::jsonString(document, "notes").value_or(""));
  feed.mac = downloadBlock(document, "mac", feed.version);
  feed.windows = downloadBlock(document, "windows", feed.version);
  return feed;
}

std::optional<platform::Url> UpdateFeed::httpsURL(std::string_view text) {
  // Printable ASCII only, so bytes are characters: spaces, controls and
  // non-ASCII letters are refused, not escaped.
  const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 33 && byte <= 126 && byte != '\\';
  });
  if (!printable || text.size() > kMaxLinkCharacters) return std::nullopt;
  auto url = platform::Url::parse(text);
  if (!url || url->scheme() != "https" || url->host().empty()) return std::nullopt;
  if (url->user() || url->password()) return std::nullopt;
  return url;
}

bool UpdateFeed::onSite(const platform::Url& url) {
  const std::string host = lowercasedAscii(url.host());
  const std::string domain = lowercasedAscii(std::string(siteDomain()));
  if (host.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

std::string UpdateFeed::plainNote(std::string_view text) {
  // One pass: separators become a pending space, written only between words.
  std::string joined;
  joined.reserve(text.size());
  bool pendingSpace = false;
  forEachScalar(text, [&](char32_t scalar, std::string_view bytes) {
    if (scalar == U' ' || replacedBySpace(scalar)) {
      pendingSpace = true;
      return;
    }
    // Leading separators are dropped because `joined` is still empty, and trailing ones because no
    // word follows to write the space.
    if (pendingSpace && !joined.empty()) joined += ' ';
    pendingSpace = false;
    joined += bytes;
  });
  // A character takes at least one byte, so a note of at most 160 bytes needs no character count.
  if (joined.size() <= kMaxNoteCharacters || platform::graphemeCount(joined) <= kMaxNoteCharacters) return joined;
  return firstCharacters(joined, kMaxNoteCharacters - 1) + "\u2026";
}

}  // namespace tavrin
