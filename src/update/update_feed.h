// UpdateFeed: the update feed document (a small JSON object naming the newest
// version, a one-line note, a product page and one download block per
// platform), read as untrusted input. Links must be plain https links without
// user info; the page must be on the product's own site; the note is flattened
// to one line of at most 160 characters; a bad download block is dropped. The
// links and the digest are only carried: nothing is downloaded or verified.
// Value types; every function is pure and never throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/url.h"
#include "update/sem_ver.h"

namespace tavrin {

struct UpdateFeed {
  struct Download {
    SemVer version;
    platform::Url url;
    std::string sha256;  // 64 lower-case hexadecimal digits

    friend bool operator==(const Download&, const Download&) = default;
  };

  static constexpr std::size_t maxBytes = 65536;
  static constexpr std::size_t kMaxNoteCharacters = 160;
  static constexpr std::size_t kMaxLinkCharacters = 500;

  SemVer version;
  std::string notes;
  std::optional<platform::Url> page;
  std::optional<Download> mac;
  std::optional<Download> windows;

  friend bool operator==(const UpdateFeed&, const UpdateFeed&) = default;

  // The document reader: nothing for an empty, over-long or invalid document.
  static std::optional<UpdateFeed> parse(std::string_view data);
  // A printable-ASCII https link of at most 500 characters with a host and no user info.
  static std::optional<platform::Url> httpsURL(std::string_view text);
  // The host is the site domain or under it (compared in lower case).
  static bool onSite(const platform::Url& url);
  // One line: control characters and line or paragraph separators become spaces,
  // runs of spaces collapse, and a long note is cut to 159 characters and "…".
  static std::string plainNote(std::string_view text);

  // The registered domain of the product's web site (a build setting).
  static std::string_view siteDomain();
};

}  // namespace tavrin
