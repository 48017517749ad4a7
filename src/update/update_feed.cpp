#include "update/update_feed.h"

#include <algorithm>

#include "platform/json.h"
#include "platform/unicode.h"

namespace tavrin {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";

std::string lowercasedAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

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
  if (const platform::Json* value = platform::jsonMember(*block, "version")) {
    if (!value->is_string()) return std::nullopt;
    auto parsed = SemVer::parse(value->get<std::string>());
    if (!parsed) return std::nullopt;
    version = std::move(*parsed);
  }
  return UpdateFeed::Download{std::move(version), std::move(*url), std::move(*sha)};
}

bool replacedBySpace(char32_t scalar) {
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
    if (page && onSite(*page)) feed.page = std::move(page);
  }
  feed.notes = plainNote(platform::jsonString(document, "notes").value_or(""));
  feed.mac = downloadBlock(document, "mac", feed.version);
  feed.windows = downloadBlock(document, "windows", feed.version);
  return feed;
}

std::optional<platform::Url> UpdateFeed::httpsURL(std::string_view text) {
  if (platform::graphemeCount(text) > kMaxLinkCharacters) return std::nullopt;
  for (char32_t scalar : platform::toScalars(text)) {
    if (scalar < 33 || scalar > 126 || scalar == '\\') return std::nullopt;
  }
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
  std::u32string scalars = platform::toScalars(text);
  for (char32_t& scalar : scalars) {
    if (replacedBySpace(scalar)) scalar = U' ';
  }
  const std::string spaced = platform::fromScalars(scalars);
  std::string joined;
  std::size_t start = 0;
  while (start <= spaced.size()) {
    std::size_t end = spaced.find(' ', start);
    if (end == std::string::npos) end = spaced.size();
    if (end > start) {
      if (!joined.empty()) joined += ' ';
      joined.append(spaced, start, end - start);
    }
    start = end + 1;
  }
  if (platform::graphemeCount(joined) <= kMaxNoteCharacters) return joined;
  return platform::graphemePrefix(joined, kMaxNoteCharacters - 1) + "\u2026";
}

}  // namespace tavrin
