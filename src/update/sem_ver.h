// SemVer: a semantic version (2.0.0) read strictly, because the texts come from
// the network. Build metadata and one leading "v" are accepted and dropped;
// ordering is SemVer precedence. A value type; parsing never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class SemVer {
 public:
  static constexpr std::size_t kMaxCharacters = 64;
  static constexpr std::size_t kMaxCoreDigits = 9;

  // Nothing when the text breaks any rule.
  static std::optional<SemVer> parse(std::string_view text);
  // The dot-separated identifiers of a pre-release or build part; nothing when invalid.
  static std::optional<std::vector<std::string>> identifiers(std::string_view text);
  // Non-empty and ASCII digits only.
  static bool numeric(std::string_view text);

  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  std::vector<std::string> prerelease;

  // "1.2.3" or "1.2.3-rc.1"; never build metadata or "v".
  std::string description() const;

  friend bool operator==(const SemVer&, const SemVer&) = default;
  friend bool operator<(const SemVer& a, const SemVer& b);
  friend bool operator>(const SemVer& a, const SemVer& b) { return b < a; }
  friend bool operator<=(const SemVer& a, const SemVer& b) { return !(b < a); }
  friend bool operator>=(const SemVer& a, const SemVer& b) { return !(a < b); }
};

}  // namespace tavrin
