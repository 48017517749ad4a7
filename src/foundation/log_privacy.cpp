// Privacy rules for data that may carry private or unbounded text: device
// names, engine replies and the engine worker's error output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>

#include "foundation/diagnostics_log.h"
#include "foundation/process_context.h"
#include "platform/unicode.h"
#include "foundation/ellipsis.h"

namespace tavrin {
namespace {

// Counted in graphemes. The ellipsis that cutReason appends comes on top of this limit.
constexpr std::size_t kReasonLimit = 160;

// Guards ownerNamesOverride, which a test may set while another thread labels a device.
std::mutex ownerNamesMutex;
std::optional<std::vector<std::string>> ownerNamesOverride;

// An override replaces the whole list, even when it is empty. The inner block releases the lock
// before process_context is asked for the names.
std::vector<std::string> ownerNames() {
  {
    std::lock_guard lock(ownerNamesMutex);
    if (ownerNamesOverride) return *ownerNamesOverride;
  }
  std::vector<std::string> names{process_context::userName()};
  std::string full = process_context::userFullName();
  std::size_t start = 0;
  // Splits the full name at spaces; the test on end > start skips the empty parts that double
  // spaces leave. An empty full name adds nothing, because start moves to 1 after the first pass.
  while (start <= full.size()) {
    std::size_t end = full.find(' ', start);
    if (end == std::string::npos) end = full.size();
    if (end > start) names.push_back(full.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Takes a whole grapheme, so a letter followed by a combining mark is longer than one byte and is
// refused.
bool isTokenCharacter(std::string_view character) {
  if (character.size() != 1) return false;
  char c = character.front();
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == ':' || c == '+' || c == '-';
}

bool isRegexSpace(char32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || platform::isSeparator(c); }

bool isLineEnd(char32_t c) { return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; }

// "^.*?['’]s\s+" → "<owner>'s ".
std::string replaceOwnerPossessive(const std::u32string& scalars) {
  // The bound leaves room for the apostrophe, the "s" and at least one scalar after them, since
  // the pattern needs white space there.
  for (std::size_t i = 0; i + 2 < scalars.size(); ++i) {
    if (isLineEnd(scalars[i])) break;
    if ((scalars[i] != U'\'' && scalars[i] != U'\u2019') || scalars[i + 1] != U's') continue;
    std::size_t end = i + 2;
    while (end < scalars.size() && isRegexSpace(scalars[end])) ++end;
    // Without white space after the "s" the search goes on: in "O'shea's mic" the first apostrophe
    // is passed over and the second one matches, giving "<owner>'s mic".
    if (end == i + 2) continue;
    return "<owner>'s " + platform::fromScalars(std::u32string_view(scalars).substr(end));
  }
  return platform::fromScalars(scalars);
}

// Slides a window of as many scalars as the name has and compares it ignoring case. Word
// boundaries play no part: the name "Anna" turns "Annabel" into "<owner>bel".
std::string replaceIgnoringCase(const std::string& text, const std::string& name) {
  std::u32string scalars = platform::toScalars(text);
  std::size_t length = platform::scalarCount(name);
  // A zero length must leave here: an empty window would equal an empty name and the loop below
  // would add 0 to i forever.
  if (length == 0 || length > scalars.size()) return text;
  std::u32string out;
  std::size_t i = 0;
  while (i < scalars.size()) {
    if (i + length <= scalars.size() &&
        platform::equalsIgnoringCase(platform::fromScalars(std::u32string_view(scalars).substr(i, length)), name)) {
      out += U"<owner>";
      i += length;
    } else {
      out.push_back(scalars[i++]);
    }
  }
  return platform::fromScalars(out);
}

// Redacts before cutting, because a home path cut in the middle would no longer match its
// redaction rule. The byte test comes first because it is cheap and a text has no more graphemes
// than bytes.
std::string cutReason(const std::string& text) {
  std::string redacted = DiagnosticsLog::redact(text);
  if (redacted.size() <= kReasonLimit || platform::graphemeCount(redacted) <= kReasonLimit) return redacted;
  return platform::graphemePrefix(redacted, kReasonLimit) + std::string(kEllipsis);
}

const platform::Json* member(const platform::Json& object, const char* key) {
  return platform::jsonMember(object, key);
}

std::string stringOr(const platform::Json* value, const std::string& fallback) {
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

// Strips spaces and tabs; workerLines has already split at line ends. A blank piece becomes empty,
// which workerLines then drops.
std::string trimmed(std::string_view piece) {
  std::size_t begin = piece.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return std::string();
  std::size_t end = piece.find_last_not_of(" \t");
  return std::string(piece.substr(begin, end - begin + 1));
}

}  // namespace

// Passing nullopt brings back the names of the process; an empty list switches name replacement
// off.
void DiagnosticsLog::setOwnerNamesForTesting(std::optional<std::vector<std::string>> names) {
  std::lock_guard lock(ownerNamesMutex);
  ownerNamesOverride = std::move(names);
}

std::string DiagnosticsLog::deviceLabel(std::string_view name) {
  std::string label = replaceOwnerPossessive(platform::toScalars(name));
  for (const auto& owner : ownerNames()) {
    // Names of one or two graphemes are skipped because they turn up inside ordinary words: "Al"
    // would make "Digital" into "Digit<owner>".
    if (platform::graphemeCount(owner) > 2) label = replaceIgnoringCase(label, owner);
  }
  return label;
}

// Characters that are not allowed are dropped without counting towards the limit: "fp 16/x" with a
// limit of 4 gives "fp16". A missing value, another type or a text with nothing left gives "none".
std::string DiagnosticsLog::safeToken(const platform::Json* value, std::size_t limit) {
  if (!value || !value->is_string()) return "none";
  std::string kept;
  std::size_t count = 0;
  for (const auto& character : platform::graphemes(value->get_ref<const std::string&>())) {
    if (count >= limit) break;
    if (!isTokenCharacter(character)) continue;
    kept += character;
    ++count;
  }
  return kept.empty() ? "none" : kept;
}

// Integers are accepted and converted to double. Callers leave the field out when there is no
// value.
std::optional<double> DiagnosticsLog::number(const platform::Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  double result = value->get<double>();
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

std::optional<bool> DiagnosticsLog::flag(const platform::Json* value) {
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// Copies named members only, so an unknown member of the reply does not reach the log. Numbers and
// flags of the wrong type are left out, strings pass through safeToken, and the dictated text is
// reported by its length alone.
DiagnosticFields DiagnosticsLog::requestResultFields(const platform::Json& reply) {
  DiagnosticFields fields;
  static const std::pair<const char*, const char*> timings[] = {
      {"audio_seconds", "audio_s"},         {"decode_seconds", "decode_s"},
      {"pipeline_seconds", "pipeline_s"},   {"audio_preprocessing_seconds", "preprocess_s"},
      {"speech_presence_seconds", "vad_s"}, {"punctuation_seconds", "punct_s"}};
  for (const auto& [source, key] : timings) {
    if (auto value = number(member(reply, source))) fields.emplace_back(key, DiagnosticValue::d(*value));
  }
  static const std::pair<const char*, const char*> flags[] = {{"punctuation_applied", "punctuation_applied"},
                                                              {"speech_detected", "speech_detected"},
                                                              {"audible", "audible"},
                                                              {"quality_warning", "quality_warning"},
                                                              {"long_experimental", "long"}};
  for (const auto& [source, key] : flags) {
    if (auto value = flag(member(reply, source))) fields.emplace_back(key, DiagnosticValue::b(*value));
  }
  if (const auto* chunks = member(reply, "chunks"); chunks && chunks->is_array()) {
    fields.emplace_back("chunks", DiagnosticValue::i(chunks->size()));
  }
  for (const char* key : {"decoded_chunks", "skipped_chunks"}) {
    auto value = number(member(reply, key));
    // Both bounds are exact doubles, -2^63 and 2^63. The upper one is excluded because 2^63 does
    // not fit in int64_t, and converting an out-of-range double is undefined. A fraction is cut
    // towards zero, so 3.7 logs 3.
    if (value && *value >= -9223372036854775808.0 && *value < 9223372036854775808.0) {
      fields.emplace_back(key, DiagnosticValue::i(static_cast<std::int64_t>(std::trunc(*value))));
    }
  }
  for (const char* key : {"punctuation_reason", "language", "device", "dtype"}) {
    // Presence decides here: an absent key gives no field, while a key holding null or a number is
    // logged as "none".
    if (reply.is_object() && reply.contains(key)) fields.emplace_back(key, DiagnosticValue::s(safeToken(member(reply, key))));
  }
  // Records that a fallback was given, without its text.
  if (const auto* fallback = member(reply, "asr_fallback"); fallback && fallback->is_string()) {
    fields.emplace_back("asr_fallback", DiagnosticValue::b(true));
  }
  if (const auto* gemma = member(reply, "gemma"); gemma && gemma->is_object()) {
    if (gemma->contains("style")) fields.emplace_back("style", DiagnosticValue::s(safeToken(member(*gemma, "style"))));
    if (auto applied = flag(member(*gemma, "style_applied"))) {
      fields.emplace_back("style_applied", DiagnosticValue::b(*applied));
    }
    // Unlike style, skill and route need a non-empty string, so null or "" gives no field instead
    // of "none".
    if (!stringOr(member(*gemma, "style_log_skill"), "").empty()) {
      fields.emplace_back("skill", DiagnosticValue::s(safeToken(member(*gemma, "style_log_skill"))));
    }
    if (!stringOr(member(*gemma, "style_route"), "").empty()) {
      fields.emplace_back("route", DiagnosticValue::s(safeToken(member(*gemma, "style_route"))));
    }
  }
  const auto* text = member(reply, "text");
  const auto* raw = member(reply, "raw_text");
  // Both counts are written even when the text is missing, as 0. The keys differ from the reply's
  // "text" and "raw_text", which isForbiddenKey would drop from the line.
  fields.emplace_back("chars", DiagnosticValue::i(text && text->is_string() ? platform::graphemeCount(text->get_ref<const std::string&>()) : 0));
  fields.emplace_back("raw_chars", DiagnosticValue::i(raw && raw->is_string() ? platform::graphemeCount(raw->get_ref<const std::string&>()) : 0));
  return fields;
}

DiagnosticFields DiagnosticsLog::requestErrorFields(const platform::Json& reply) {
  static const platform::Json empty = platform::Json::object();
  const platform::Json* error = member(reply, "error");
  if (!error || !error->is_object()) error = &empty;
  // The reply's own reason wins when it is a string, even an empty one; the error's message is the
  // fallback. It is logged as "reason" because "message" is a forbidden key.
  std::string reason = stringOr(member(reply, "reason"), stringOr(member(*error, "message"), ""));
  return {{"code", DiagnosticValue::s(safeToken(member(*error, "code")))},
          {"reason", DiagnosticValue::s(cutReason(reason))}};
}

// Returns the trimmed, non-blank lines in the last maxBytes of the file, oldest first. The window
// may start inside a line, so the first entry can be the end of a longer one. A file that can't be
// opened gives an empty list.
std::vector<std::string> DiagnosticsLog::workerLines(const std::filesystem::path& location, std::int64_t maxBytes) {
  // A negative limit would put start past the end of the file, and the negative difference would
  // become a huge buffer size.
  if (maxBytes < 0) maxBytes = 0;
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // from waiting on a FIFO. The type is then checked on the open descriptor, so the check and the
  // read concern the same file.
  int fd = ::open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {};
  }
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) size = 0;
  // With a size of 100000 and a limit of 65536, reading starts at 34464.
  off_t start = size > maxBytes ? size - maxBytes : 0;
  ::lseek(fd, start, SEEK_SET);
  // Only the window is read, even when the file grows meanwhile.
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  std::size_t filled = 0;
  // A read may return less than asked for, so it repeats until the window is full. End of file or
  // an error ends it with the bytes read so far.
  while (filled < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Drops the zero bytes left over when the file shrank or a read failed.
  bytes.resize(filled);
  ::close(fd);

  // The window can begin inside a multi-byte character, so the bytes are repaired before the text
  // rules see them.
  std::string text = platform::repairUtf8(bytes);
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin <= text.size()) {
    // The two bytes of "\r\n" count as two line ends; the empty piece between them is dropped.
    std::size_t end = text.find_first_of("\n\r", begin);
    if (end == std::string::npos) end = text.size();
    std::string piece = trimmed(std::string_view(text).substr(begin, end - begin));
    if (!piece.empty()) lines.push_back(std::move(piece));
    begin = end + 1;
  }
  return lines;
}

// A bridge error with a JSON object is rebuilt from its code and message, leaving out its other
// members. Its message is cut at kReasonLimit, and limit applies to the other lines. A payload
// that does not parse is treated as plain text.
std::string DiagnosticsLog::sanitizeWorkerLine(std::string_view line, std::size_t limit) {
  static constexpr std::string_view prefix = "bridge error: ";
  if (line.starts_with(prefix)) {
    if (auto payload = platform::parseJsonObject(line.substr(prefix.size()))) {
      static const platform::Json empty = platform::Json::object();
      const platform::Json* error = member(*payload, "error");
      if (!error || !error->is_object()) error = &empty;
      // The order is the reverse of requestErrorFields: here the error's message comes before the
      // outer reason.
      std::string message = stringOr(member(*error, "message"), stringOr(member(*payload, "reason"), ""));
      return "bridge error: code=" + safeToken(member(*error, "code")) + " message=" + cutReason(message);
    }
  }
  std::string redacted = redact(line);
  return cap(redacted, limit);
}

std::vector<std::string> DiagnosticsLog::stderrTail(const std::filesystem::path& location, std::size_t count) {
  std::vector<std::string> lines = workerLines(location, 65'536);
  // With 50 lines and a count of 20, first is 30 and the last 20 are kept. Skipped lines are not
  // sanitized.
  std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::vector<std::string> tail;
  for (std::size_t i = first; i < lines.size(); ++i) tail.push_back(sanitizeWorkerLine(lines[i], 300));
  return tail;
}

void DiagnosticsLog::logStderrTail(const std::optional<std::filesystem::path>& location, std::string_view context,
                                   DiagnosticsLog* log) {
  DiagnosticsLog& target = log ? *log : shared();
  std::vector<std::string> tail = location ? stderrTail(*location, 20) : std::vector<std::string>();
  // No location, an unreadable file and an empty one all give a single warning with n=0 and of=0,
  // so the log shows that there was no output to report.
  if (tail.empty()) {
    target.log(DiagnosticLevel::warn, "engine", "stderr",
               {{"n", DiagnosticValue::i(0)}, {"of", DiagnosticValue::i(0)},
                {"context", DiagnosticValue::s(std::string(context))}});
    return;
  }
  // n runs from 1 to of, oldest line first, so a reader can tell whether the tail is complete.
  for (std::size_t i = 0; i < tail.size(); ++i) {
    target.log(DiagnosticLevel::info, "engine", "stderr",
               {{"n", DiagnosticValue::i(i + 1)}, {"of", DiagnosticValue::i(tail.size())},
                {"context", DiagnosticValue::s(std::string(context))}, {"line", DiagnosticValue::s(tail[i])}});
  }
}

}  // namespace tavrin
