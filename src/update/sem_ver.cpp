/*
 * Turns version text into a comparable value and back. parse peels the text from the outside in:
 * whitespace and the leading letter, then build metadata, then the pre-release part, and what
 * remains must be exactly three numbers. Any broken rule ends the parse with no version, so a
 * caller never sees a half-filled one. Ordering compares the three numbers first and looks at
 * pre-release identifiers only when those are equal.
 */
#include "update/sem_ver.h"

#include <algorithm>

#include "platform/unicode.h"

namespace tavrin {
namespace {

bool identifierCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Empty pieces are kept so that callers can refuse them: "1..2" gives "1", "" and "2". The pieces
// are views into the caller's text and must not outlive it.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::optional<std::int64_t> corePiece(std::string_view piece) {
  // The digit limit keeps the value below 1,000,000,000, so the sum below cannot overflow.
  if (!SemVer::numeric(piece) || piece.size() > SemVer::kMaxCoreDigits) return std::nullopt;
  // A lone "0" passes, "01" does not.
  if (piece.size() > 1 && piece.front() == '0') return std::nullopt;
  std::int64_t value = 0;
  for (char c : piece) value = value * 10 + (c - '0');
  return value;
}

// Precedence of two differing pre-release identifiers.
bool identifierLess(const std::string& a, const std::string& b) {
  const bool aNumeric = SemVer::numeric(a);
  const bool bNumeric = SemVer::numeric(b);
  // Compares digit strings without converting them, so their length cannot overflow anything.
  // Without leading zeros the longer number is the larger: "9" sorts before "10", which plain text
  // order would reverse.
  if (aNumeric && bNumeric) return a.size() != b.size() ? a.size() < b.size() : a < b;
  // A numeric identifier ranks below one with letters or hyphens, so "1" comes before "alpha".
  if (aNumeric != bNumeric) return aNumeric;
  return a < b;
}

}  // namespace

bool SemVer::numeric(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::vector<std::string>> SemVer::identifiers(std::string_view text) {
  std::vector<std::string> result;
  for (std::string_view piece : splitKeepingEmpty(text, '.')) {
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), identifierCharacter)) return std::nullopt;
    result.emplace_back(piece);
  }
  return result;
}

std::optional<SemVer> SemVer::parse(std::string_view input) {
  std::string text = platform::trimWhitespaceAndNewlines(input);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.erase(0, 1);
  // The limit applies after trimming and counts build metadata too, even though that part is
  // dropped later.
  if (text.empty() || platform::graphemeCount(text) > kMaxCharacters) return std::nullopt;

  std::string_view rest = text;
  // "+" before "-": a hyphen inside build metadata is not a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    if (!identifiers(rest.substr(plus + 1))) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  SemVer version;
  // Splits at the first hyphen, so later ones stay in the identifiers: "1.0.0-rc-1" has the single
  // identifier "rc-1".
  if (const auto minus = rest.find('-'); minus != std::string_view::npos) {
    auto prerelease = identifiers(rest.substr(minus + 1));
    if (!prerelease) return std::nullopt;
    for (const auto& identifier : *prerelease) {
      // This rule is for pre-release numbers alone; build metadata such as "+001" is accepted.
      if (numeric(identifier) && identifier.size() > 1 && identifier.front() == '0') return std::nullopt;
    }
    version.prerelease = std::move(*prerelease);
    rest = rest.substr(0, minus);
  }
  const auto core = splitKeepingEmpty(rest, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = corePiece(core[0]);
  const auto minor = corePiece(core[1]);
  const auto patch = corePiece(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::string SemVer::description() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (prerelease.empty()) return text;
  text += "-";
  for (std::size_t i = 0; i < prerelease.size(); ++i) {
    if (i > 0) text += ".";
    text += prerelease[i];
  }
  return text;
}

bool operator<(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major;
  if (a.minor != b.minor) return a.minor < b.minor;
  if (a.patch != b.patch) return a.patch < b.patch;
  // With equal numbers a release ranks above its pre-releases, so a release on the left is never
  // the smaller one.
  if (a.prerelease.empty()) return false;
  if (b.prerelease.empty()) return true;
  const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a.prerelease[i] == b.prerelease[i]) continue;
    return identifierLess(a.prerelease[i], b.prerelease[i]);
  }
  // When one list is the start of the other, the shorter ranks lower: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.prerelease.size() < b.prerelease.size();
}

}  // namespace tavrin
