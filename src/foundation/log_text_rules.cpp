// The text rules of the diagnostics log: value rendering, identifiers, quoting,
// capping, the forbidden keys and home-folder redaction, and the line layout.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/diagnostics_log.h"
#include "foundation/process_context.h"
#include "platform/dates.h"
#include "platform/regex.h"
#include "platform/unicode.h"

namespace tavrin {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kIdentifierLimit = 32;

bool isPathNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// A home folder matches only as a whole path component.
constexpr std::string_view kComponentEnd = "(?=/|$|[^A-Za-z0-9._-])";
constexpr std::string_view kOtherHomes =
    "/Users/(?!Shared(?:/|$|[^A-Za-z0-9._-]))(?!<user>)[^/\\s\"'<>:;,]+";

struct HomePattern {
  std::string literal;  // for a cheap test before the pattern runs
  platform::Regex regex;
};

std::vector<HomePattern> buildHomeExpressions() {
  std::string home = process_context::homeFolder();
  std::vector<std::string> candidates{home};
  char resolved[PATH_MAX];
  if (::realpath(home.c_str(), resolved)) candidates.emplace_back(resolved);
  candidates.push_back("/System/Volumes/Data" + home);
  std::vector<std::string> forms;
  for (auto& candidate : candidates) {
    if (candidate.size() <= 1) continue;
    if (std::find(forms.begin(), forms.end(), candidate) != forms.end()) continue;
    forms.push_back(candidate);
  }
  // Longer forms first, so a form is replaced before a shorter one it contains.
  std::stable_sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
    return platform::graphemeCount(a) > platform::graphemeCount(b);
  });
  std::vector<HomePattern> patterns;
  for (const auto& form : forms) {
    auto compiled = platform::Regex::compile(platform::Regex::escapePattern(form) + std::string(kComponentEnd));
    if (compiled) patterns.push_back({form, *compiled.regex});
  }
  return patterns;
}

const std::vector<HomePattern>& homeExpressions() {
  static const std::vector<HomePattern> patterns = buildHomeExpressions();
  return patterns;
}

const platform::Regex& otherHomes() {
  static const platform::Regex pattern = *platform::Regex::compile(kOtherHomes).regex;
  return pattern;
}

std::string withoutControlCharacters(std::string_view text) {
  bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
  if (plain) return std::string(text);
  std::u32string scalars = platform::toScalars(text);
  for (auto& scalar : scalars) {
    if (platform::isControl(scalar) || platform::isFormat(scalar)) scalar = U' ';
  }
  return platform::fromScalars(scalars);
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::optional<DiagnosticLevel> diagnosticLevelFromRaw(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<DiagnosticLevel>(rawValue);
}

const char* label(DiagnosticLevel level) {
  switch (level) {
    case DiagnosticLevel::debug: return "DEBUG";
    case DiagnosticLevel::info: return "INFO";
    case DiagnosticLevel::warn: return "WARN";
    case DiagnosticLevel::error: return "ERROR";
  }
  return "INFO";
}

std::string DiagnosticValue::rendered() const {
  switch (kind_) {
    case Kind::integer:
      return std::to_string(int_);
    case Kind::real: {
      if (!std::isfinite(double_)) return "nan";
      char text[64];
      std::snprintf(text, sizeof text, "%.3f", double_);
      return text;
    }
    case Kind::boolean:
      return bool_ ? "true" : "false";
    case Kind::token:
      return DiagnosticsLog::quote(DiagnosticsLog::cap(DiagnosticsLog::redact(token_)));
  }
  return "";
}

const std::set<std::string>& DiagnosticsLog::forbiddenKeys() {
  static const std::set<std::string> keys = {"message", "msg",       "text",  "transcript", "raw",      "raw_text",
                                             "body",    "content",   "clipboard", "title",  "username", "user"};
  return keys;
}

bool DiagnosticsLog::isForbiddenKey(std::string_view key) {
  std::string lower = platform::lowercased(key);
  return forbiddenKeys().count(lower) > 0 || lower.find("transcript") != std::string::npos ||
         lower.find("clipboard") != std::string::npos;
}

std::string DiagnosticsLog::redact(std::string_view text) {
  std::string result = withoutControlCharacters(text);
  for (const auto& home : homeExpressions()) {
    if (result.find(home.literal) != std::string::npos) result = home.regex.replaceAllLiteral(result, "~");
  }
  if (result.find("/Users/") != std::string::npos) result = otherHomes().replaceAllLiteral(result, "/Users/<user>");
  return result;
}

std::string DiagnosticsLog::cap(std::string_view text, std::size_t limit) {
  if (text.size() <= limit || platform::graphemeCount(text) <= limit) return std::string(text);
  return platform::graphemePrefix(text, limit) + std::string(kEllipsis);
}

std::string DiagnosticsLog::quote(std::string_view text) {
  bool needsQuotes = text.empty() || text.find_first_of(" \"=\\") != std::string_view::npos;
  if (!needsQuotes) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string DiagnosticsLog::identifier(std::string_view text) {
  std::string out;
  // Allowed characters are single ASCII bytes; a byte that starts or continues a
  // multi-byte character is never allowed, and a combining mark after an allowed
  // letter makes one character that is not allowed either.
  for (std::size_t i = 0; i < text.size() && out.size() < kIdentifierLimit; ++i) {
    char c = text[i];
    if (!isPathNameByte(c)) continue;
    bool combined = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    platform::graphemePrefix(text.substr(i), 1).size() > 1;
    if (!combined) out.push_back(c);
  }
  return out.empty() ? "unnamed" : out;
}

std::filesystem::path DiagnosticsLog::resolvedDirectory(const Environment& environment) {
  if (auto found = environment.find(directoryEnvironmentKey); found != environment.end() && !found->second.empty()) {
    return std::filesystem::path(found->second);
  }
  return std::filesystem::path(process_context::libraryFolder()) / "Logs/VemoVantle";
}

std::filesystem::path DiagnosticsLog::resolvedDirectory() { return resolvedDirectory(process_context::environment()); }

std::string DiagnosticsLog::timestamp(platform::WallTime at) {
  return platform::formatIso8601LocalMillis(platform::toEpochSeconds(at));
}

std::string DiagnosticsLog::format(DiagnosticLevel level, std::string_view component, std::string_view event,
                                   const DiagnosticFields& fields, platform::WallTime at) {
  std::string line = timestamp(at);
  line += ' ';
  line += padded(label(level), 5);
  line += ' ';
  line += padded(identifier(component), 9);
  line += ' ';
  line += identifier(event);
  for (const auto& [key, value] : fields) {
    if (isForbiddenKey(key)) continue;
    line += ' ';
    line += identifier(key);
    line += '=';
    line += value.rendered();
  }
  return line;
}

}  // namespace tavrin
