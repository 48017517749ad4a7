// NoticeCredits: who made what. Built-in credit paragraphs, Markdown made plain
// for display, and the credits, third-party notices and privacy texts read from
// the setup folder with built-in texts in place of a missing, empty, oversized
// or non-UTF-8 file. Stateless; any thread.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class NoticeCredits {
 public:
  NoticeCredits() = delete;

  static constexpr std::uintmax_t maxFileBytes = 1'048'576;
  static const std::string lead;
  static const std::array<std::string, 12> lines;
  static const std::string fallback;
  static const std::string missingNotices;
  static const std::string defaultPrivacy;

  // Links become "label (address)" or the label alone; "**", backticks and
  // heading marks go; nothing else of Markdown changes.
  static std::string plain(std::string_view markdown);
  // The lead line, a blank line, then NOTICE.md made plain (or the built-in credits).
  static std::string licencesText(const std::filesystem::path& repo);
  // docs/THIRD-PARTY-NOTICES.md made plain, or the missing-file sentence.
  static std::string thirdPartyText(const std::filesystem::path& repo);
  // PRIVACY.md unchanged, or the built-in sentence.
  static std::string privacyText(const std::filesystem::path& repo);

  // A UTF-8 file of at most `maxFileBytes`; none otherwise.
  static std::optional<std::string> readBounded(const std::filesystem::path& path);
};

}  // namespace tavrin
