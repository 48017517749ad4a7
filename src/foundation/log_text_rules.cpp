// The text rules of the diagnostics log: value rendering, identifiers, quoting,
// capping, the forbidden keys and home-folder redaction, and the line layout.
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "foundation/diagnostics_log.h"
#include "foundation/log_line.h"
#include "foundation/log_timestamp.h"
#include "foundation/process_context.h"
#include "platform/dates.h"
#include "platform/environment.h"
#include "platform/standard_places.h"
#include "platform/unicode.h"
#include "foundation/ellipsis.h"

namespace tavrin {
namespace {

constexpr std::size_t kIdentifierLimit = 32;

bool isPathNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// A literal path the log never shows and what it shows instead.
struct PrivateForm {
  std::string path;
  std::string shown;
};

bool isInside(const std::string& path, const std::string& folder) {
  return path == folder || (path.starts_with(folder) && folder.size() > 1 && path[folder.size()] == '/');
}

// The literal forms of the home folder ("~"), then the application's standard
// places that lie outside it (their variable's name), longer first, so a form
// is replaced before a shorter one it contains.
std::vector<PrivateForm> buildHomeForms() {
  const std::string home = process_context::homeFolder();
  std::vector<PrivateForm> candidates{{home, "~"}};
  char resolved[PATH_MAX];
  if (::realpath(home.c_str(), resolved)) candidates.push_back({resolved, "~"});
  candidates.push_back({"/System/Volumes/Data" + home, "~"});
  const auto places = platform::StandardPlaces::current();
  for (platform::StandardPlace place : platform::StandardPlaces::all) {
    const std::string base = places.base(place).string();
    if (!isInside(base, home)) candidates.push_back({base, "$" + std::string(places.variableName(place))});
  }
  std::vector<PrivateForm> forms;
  for (auto& candidate : candidates) {
    if (candidate.path.size() <= 1) continue;
    const auto same = [&](const PrivateForm& form) { return form.path == candidate.path; };
    if (std::any_of(forms.begin(), forms.end(), same)) continue;
    forms.push_back(candidate);
  }
  std::stable_sort(forms.begin(), forms.end(), [](const PrivateForm& a, const PrivateForm& b) {
    return platform::graphemeCount(a.path) > platform::graphemeCount(b.path);
  });
  return forms;
}

struct HomeForms {
  std::vector<PrivateForm> forms;
  bool allPaths = true;  // every form holds a "/"
};

std::shared_ptr<const HomeForms> makeHomeForms() {
  auto made = std::make_shared<HomeForms>();
  made->forms = buildHomeForms();
  made->allPaths = std::all_of(made->forms.begin(), made->forms.end(),
                               [](const PrivateForm& form) { return form.path.find('/') != std::string::npos; });
  return made;
}

// The forms for the environment as it stands: a refresh of the environment may
// have moved the home folder, so they are built again after one. Each thread
// keeps the last forms it used; the reference holds until its next call.
const HomeForms& homeForms() {
  struct Shared {
    std::mutex lock;
    std::uint64_t generation = 0;
    std::shared_ptr<const HomeForms> forms;
  };
  static Shared shared;
  thread_local std::uint64_t seen = 0;
  thread_local std::shared_ptr<const HomeForms> local;
  const std::uint64_t generation = platform::environmentGeneration();
  if (local && seen == generation) return *local;
  {
    const std::lock_guard guard(shared.lock);
    if (!shared.forms || shared.generation != generation) {
      shared.forms = makeHomeForms();
      shared.generation = generation;
    }
    local = shared.forms;
  }
  seen = generation;
  return *local;
}

// A home folder matches only as a whole path component: what follows is the
// end, or anything but a path-name byte ("/" included).
bool endsComponent(std::string_view text, std::size_t at) { return at >= text.size() || !isPathNameByte(text[at]); }

// Every whole-component occurrence of `form` becomes `shown`, written to `out`;
// false (and `out` untouched) when there is none.
bool replaceHomeForm(std::string_view text, std::string_view form, std::string_view shown, std::string& out) {
  std::size_t copied = 0;
  bool replaced = false;
  for (std::size_t at = text.find(form); at != std::string_view::npos; at = text.find(form, at)) {
    if (!endsComponent(text, at + form.size())) {
      ++at;
      continue;
    }
    if (!replaced) out.clear();
    replaced = true;
    out.append(text, copied, at - copied);
    out += shown;
    at += form.size();
    copied = at;
  }
  if (replaced) out.append(text, copied, std::string_view::npos);
  return replaced;
}

// White space as regular expressions read "\s": tab, line feed, form feed,
// carriage return and the separators.
bool isPatternSpace(char32_t c) {
  if (c < 0x80) return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';  // the only ASCII separator
  return platform::isSeparator(c);
}

// The length of the user name at `at`: the longest run without "/", white
// space or any of "'<>:;, (as many bytes as the run takes).
std::size_t userNameLength(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size()) {
    const auto byte = static_cast<unsigned char>(text[end]);
    if (byte < 0x80) {
      if (byte == '/' || byte == '"' || byte == '\'' || byte == '<' || byte == '>' || byte == ':' || byte == ';' ||
          byte == ',' || isPatternSpace(byte)) {
        break;
      }
      ++end;
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    const std::u32string scalar = platform::toScalars(text.substr(end, length));
    if (!scalar.empty() && isPatternSpace(scalar.front())) break;
    end += length;
  }
  return std::min(end, text.size()) - at;
}

// The folders that hold other people's homes: "/Users/<name>" of anyone but
// "Shared" becomes "/Users/<user>", "/home/<name>" becomes "/home/<user>"; a
// name already hidden stays.
constexpr std::array<std::string_view, 2> kHomesFolders = {"/Users/", "/home/"};

// Written to `out`; false (and `out` untouched) when nothing was replaced.
bool replaceOtherHomes(std::string_view text, std::string_view prefix, std::string& out) {
  std::size_t copied = 0;
  bool replaced = false;
  for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at)) {
    const std::size_t name = at + prefix.size();
    const std::string_view rest = text.substr(name);
    const bool shared = prefix == "/Users/" && rest.starts_with("Shared") && endsComponent(rest, 6);
    const std::size_t length = shared || rest.starts_with("<user>") ? 0 : userNameLength(text, name);
    if (length == 0) {
      ++at;
      continue;
    }
    if (!replaced) out.clear();
    replaced = true;
    out.append(text, copied, at - copied);
    out += prefix;
    out += "<user>";
    at = name + length;
    copied = at;
  }
  if (replaced) out.append(text, copied, std::string_view::npos);
  return replaced;
}

bool isPrintableAsciiByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F;
}

// False (and `out` untouched) when the text has no byte outside printable ASCII.
bool replaceControlCharacters(std::string_view text, std::string& out) {
  if (std::all_of(text.begin(), text.end(), isPrintableAsciiByte)) return false;
  std::u32string scalars = platform::toScalars(text);
  for (auto& scalar : scalars) {
    if (platform::isControl(scalar) || platform::isFormat(scalar)) scalar = U' ';
  }
  out = platform::fromScalars(scalars);
  return true;
}

// The redaction rules in order, each reading the text the one before left.
// Two scratch strings take turns, so a text no rule changes is never copied
// and a long-lived caller's scratch stops allocating once warm. Returns a view
// of `text` itself or of one of the scratch strings.
struct RedactScratch {
  std::string first;
  std::string second;
};

std::string_view redactInto(std::string_view text, RedactScratch& scratch) {
  std::string_view current = text;
  std::string* spare = &scratch.first;
  std::string* other = &scratch.second;
  const auto step = [&](bool replaced) {
    if (!replaced) return;
    current = *spare;
    std::swap(spare, other);
  };
  step(replaceControlCharacters(current, *spare));
  for (const auto& form : homeForms().forms) step(replaceHomeForm(current, form.path, form.shown, *spare));
  for (std::string_view prefix : kHomesFolders) step(replaceOtherHomes(current, prefix, *spare));
  return current;
}

void appendPadded(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}


std::string asciiLowercased(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// Allowed characters are single ASCII bytes; a byte that starts or continues a
// multi-byte character is never allowed, and a combining mark after an allowed
// letter makes one character that is not allowed either.
void appendIdentifier(std::string& out, std::string_view text) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < kIdentifierLimit; ++i) {
    char c = text[i];
    if (!isPathNameByte(c)) continue;
    bool combined = i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    platform::graphemePrefix(text.substr(i), 1).size() > 1;
    if (combined) continue;
    out.push_back(c);
    ++kept;
  }
  if (kept == 0) out += "unnamed";
}

// What one pass over a token's bytes tells: whether all are printable ASCII,
// whether one is a slash, whether one makes the value need quotes.
enum ByteClass : unsigned char { kUnprintable = 1, kSlash = 2, kQuoted = 4 };

constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < 0x20 || byte >= 0x7F) classes[byte] |= kUnprintable;
  }
  classes['/'] |= kSlash;
  for (unsigned char c : {' ', '"', '=', '\\'}) classes[c] |= kQuoted;
  return classes;
}();

unsigned byteClassesOf(std::string_view text) {
  unsigned found = 0;
  for (char c : text) found |= kByteClasses[static_cast<unsigned char>(c)];
  return found;
}

void appendQuoted(std::string& out, std::string_view text, unsigned classes) {
  bool needsQuotes = text.empty() || (classes & kQuoted) != 0;
  if (!needsQuotes) {
    out += text;
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

void appendQuoted(std::string& out, std::string_view text) { appendQuoted(out, text, byteClassesOf(text)); }

// A token the privacy rules leave as it is: printable ASCII within the length
// limit, naming no home folder.
bool isPlainToken(std::string_view text, unsigned classes) {
  if (text.size() > DiagnosticsLog::maxValueLength || (classes & kUnprintable) != 0) return false;
  const HomeForms& home = homeForms();
  // Every home form is a path: a token without a slash cannot hold one.
  if (home.allPaths && (classes & kSlash) == 0) return true;
  for (std::string_view prefix : kHomesFolders) {
    if (text.find(prefix) != std::string_view::npos) return false;
  }
  for (const auto& form : home.forms) {
    if (text.find(form.path) != std::string_view::npos) return false;
  }
  return true;
}

void appendRendered(std::string& out, const DiagnosticValue& value) {
  switch (value.kind()) {
    case DiagnosticValue::Kind::integer: {
      char text[24];
      const auto end = std::to_chars(text, text + sizeof text, value.intValue()).ptr;
      out.append(text, end);
      return;
    }
    case DiagnosticValue::Kind::real: {
      if (!std::isfinite(value.doubleValue())) {
        out += "nan";
        return;
      }
      // As printf's "%.3f" writes it.
      char text[400];
      const auto end = std::to_chars(text, text + sizeof text, value.doubleValue(), std::chars_format::fixed, 3).ptr;
      out.append(text, end);
      return;
    }
    case DiagnosticValue::Kind::boolean:
      out += value.boolValue() ? "true" : "false";
      return;
    case DiagnosticValue::Kind::token: {
      const std::string& token = value.tokenValue();
      const unsigned classes = token.size() <= DiagnosticsLog::maxValueLength ? byteClassesOf(token) : unsigned{kUnprintable};
      if (isPlainToken(token, classes)) {
        appendQuoted(out, token, classes);
        return;
      }
      thread_local RedactScratch scratch;
      const std::string_view redacted = redactInto(token, scratch);
      if (redacted.size() <= DiagnosticsLog::maxValueLength) {
        appendQuoted(out, redacted);
      } else {
        appendQuoted(out, DiagnosticsLog::cap(redacted));
      }
      return;
    }
  }
}

LogTimestamp& threadTimestamp() {
  thread_local LogTimestamp stamp;
  return stamp;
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
  std::string out;
  appendRendered(out, *this);
  return out;
}

const std::set<std::string, std::less<>>& DiagnosticsLog::forbiddenKeys() {
  static const std::set<std::string, std::less<>> keys = {"message", "msg",       "text",  "transcript", "raw",      "raw_text",
                                             "body",    "content",   "clipboard", "title",  "username", "user"};
  return keys;
}

bool DiagnosticsLog::isForbiddenKey(std::string_view key) {
  // Keys are short ASCII names on every line: lower-case them on the stack.
  char buffer[64];
  std::string heap;
  std::string_view lower;
  if (key.size() <= sizeof buffer && isAscii(key)) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char c = key[i];
      buffer[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    lower = std::string_view(buffer, key.size());
  } else {
    heap = isAscii(key) ? asciiLowercased(key) : platform::lowercased(key);
    lower = heap;
  }
  // The same names as forbiddenKeys(), as a flat list: a length test rules
  // most of them out without touching the text.
  static constexpr std::string_view kNames[] = {"message", "msg",     "text",      "transcript", "raw",      "raw_text",
                                                "body",    "content", "clipboard", "title",      "username", "user"};
  const bool named = std::any_of(std::begin(kNames), std::end(kNames),
                                 [lower](std::string_view name) { return name == lower; });
  return named || lower.find("transcript") != std::string_view::npos ||
         lower.find("clipboard") != std::string_view::npos;
}

std::string DiagnosticsLog::redact(std::string_view text) {
  RedactScratch scratch;
  return std::string(redactInto(text, scratch));
}

std::string DiagnosticsLog::cap(std::string_view text, std::size_t limit) {
  if (text.size() <= limit || platform::graphemeCount(text) <= limit) return std::string(text);
  return platform::graphemePrefix(text, limit) + std::string(kEllipsis);
}

std::string DiagnosticsLog::quote(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

std::string DiagnosticsLog::identifier(std::string_view text) {
  std::string out;
  appendIdentifier(out, text);
  return out;
}

std::filesystem::path DiagnosticsLog::resolvedDirectory(const Environment& environment) {
  if (auto found = environment.find(directoryEnvironmentKey); found != environment.end() && !found->second.empty()) {
    return std::filesystem::path(found->second);
  }
  return platform::StandardPlaces(process_context::homeFolder(), environment).folder(platform::StandardPlace::logs);
}

std::filesystem::path DiagnosticsLog::resolvedDirectory() { return resolvedDirectory(process_context::environment()); }

std::string DiagnosticsLog::timestamp(platform::WallTime at) {
  std::string out;
  threadTimestamp().append(out, at);
  return out;
}

std::string DiagnosticsLog::format(DiagnosticLevel level, std::string_view component, std::string_view event,
                                   const DiagnosticFields& fields, platform::WallTime at) {
  std::string line;
  appendLogLine(line, level, component, event, fields, at);
  return line;
}

void appendLogLine(std::string& out, DiagnosticLevel level, std::string_view component, std::string_view event,
                   const DiagnosticFields& fields, platform::WallTime at) {
  threadTimestamp().append(out, at);
  out += ' ';
  appendPadded(out, label(level), 5);
  out += ' ';
  const std::size_t start = out.size();
  appendIdentifier(out, component);
  appendPadded(out, {}, 9 - std::min<std::size_t>(9, out.size() - start));
  out += ' ';
  appendIdentifier(out, event);
  for (const auto& [key, value] : fields) {
    if (DiagnosticsLog::isForbiddenKey(key)) continue;
    out += ' ';
    appendIdentifier(out, key);
    out += '=';
    appendRendered(out, value);
  }
}

}  // namespace tavrin
