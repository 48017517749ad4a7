#include "support/bundle_text_filter.h"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/diagnostics_log.h"
#include "platform/regex.h"
#include "platform/unicode.h"
#include "support/diagnostics_texts.h"

namespace tavrin {
namespace {

using platform::Json;

const platform::Regex& regex(const char* pattern) {
  static thread_local std::map<std::string, platform::Regex> cache;
  auto found = cache.find(pattern);
  if (found != cache.end()) return found->second;
  return cache.emplace(pattern, *platform::Regex::compile(pattern).regex).first->second;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::string count(std::string_view text) { return std::to_string(platform::graphemeCount(text)); }

constexpr std::string_view kBridge = "bridge error: ";

// Codes the engine sends (the stand-in's and Python's own exception names);
// any other code may be a word and goes as "other".
bool knownCode(std::string_view code) {
  static const std::set<std::string_view> known = {
      "none", "audio", "busy", "cancelled", "engine", "language", "scripted", "segment", "too_long",
      "Exception", "ArithmeticError", "AssertionError", "AttributeError", "BrokenPipeError", "ConnectionError",
      "ConnectionRefusedError", "ConnectionResetError", "EOFError", "FileNotFoundError", "ImportError",
      "IndexError", "IsADirectoryError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
      "ModuleNotFoundError", "NotADirectoryError", "NotImplementedError", "OSError", "OverflowError",
      "PermissionError", "RecursionError", "RuntimeError", "StopIteration", "SystemExit", "TimeoutError",
      "TypeError", "UnicodeDecodeError", "UnicodeEncodeError", "UnicodeError", "ValueError", "ZeroDivisionError"};
  return known.contains(code);
}

// A bridge error's text after "bridge error: ": its code when known, and the
// length of everything else (the message, and whatever follows a quote in it).
std::string bridgeShape(std::string_view text) {
  std::string_view code = "none";
  if (text.starts_with("code=")) {
    text.remove_prefix(5);
    const auto end = std::min(text.find(' '), text.size());
    code = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (text.starts_with("message=")) text.remove_prefix(8);
  return std::string(kBridge) + "code=" + std::string(knownCode(code) ? code : "other") +
         " message_chars=" + count(text);
}

// The closing quote of a quoted log value that is open at `from`, or the line's end.
std::size_t closingQuote(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      return i;
    }
  }
  return line.size();
}

// Every bridge error in a log line keeps only its shape. Inside a quoted value
// it ends at the value's closing quote; elsewhere at the line's end.
std::string countMessages(std::string_view line) {
  // Most lines hold no bridge error: skip the scan for them.
  if (line.find(kBridge) == std::string_view::npos) return std::string(line);
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size();) {
    if (line.substr(i).starts_with(kBridge)) {
      const std::size_t end = quoted ? closingQuote(line, i) : line.size();
      const std::string_view text = line.substr(i + kBridge.size(), end - i - kBridge.size());
      out += bridgeShape(quoted ? unescaped(text) : std::string(text));
      i = end;
      continue;
    }
    if (quoted && line[i] == '\\' && i + 1 < line.size()) {
      out += line.substr(i, 2);
      i += 2;
      continue;
    }
    if (line[i] == '"') quoted = !quoted;
    out += line[i++];
  }
  return out;
}

// A traceback frame's file keeps its name without the folder, when that name is
// a plain file name or one of Python's own pseudo-names; else only its length.
std::string frameFile(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string text(name);
  if (regex(R"(^(?:[A-Za-z0-9_][A-Za-z0-9_.-]{0,79}|<[a-z_]{1,20}>|<frozen [A-Za-z0-9_.]{1,80}>)$)").search(text)) {
    return "File \"" + text + "\"";
  }
  return "File name_chars=" + count(name);
}

// The engine's output keeps only what has a known shape; anything else may be
// dictated words or a file's text the engine printed, so only its length goes.
std::string engineShape(std::string_view raw) {
  const std::string line = platform::trimWhitespaceAndNewlines(raw);
  if (line.starts_with(kBridge)) return bridgeShape(std::string_view(line).substr(kBridge.size()));
  if (line.starts_with("Traceback (most recent call last):")) return "Traceback (most recent call last):";
  if (line == "Traceback") return line;
  if (auto frame = regex(R"re(^File "([^"]*)", line (\d+)(?:, in ([A-Za-z_<][\w.<>]*))?$)re").firstMatch(line)) {
    std::string out = frameFile(frame->capture(1)) + ", line " + frame->capture(2);
    if (!frame->capture(3).empty()) out += ", in " + frame->capture(3);
    return out;
  }
  if (auto error = regex(R"(^([A-Za-z_][\w.]*(?:Error|Exception|Warning|Interrupt|Exit))(?::\s*(.*))?$)").firstMatch(line)) {
    return error->capture(1) + " message_chars=" + count(error->capture(2));
  }
  return "engine text chars=" + count(line);
}

}  // namespace

std::string BundleTextFilter::maskTokens(std::string_view line) {
  std::string text = regex(R"(\bhf_[A-Za-z0-9]{6,})").replaceAllLiteral(line, "hf_<token>");
  text = regex(R"((HF_TOKEN|HUGGING_FACE_HUB_TOKEN|token)([=:]\s*)[^\s"',;&]+)").replaceAll(text, "$1$2<token>");
  return regex(R"((Bearer\s+)[^\s"',;]+)").replaceAll(text, "$1<token>");
}

std::string BundleTextFilter::logLine(std::string_view line) {
  std::string text = DiagnosticsLog::redact(line);
  if (text.find(" request ") != std::string::npos &&
      regex(R"(^\S+ (?:DEBUG|INFO |WARN |ERROR) request +error )").search(text)) {
    text = regex(R"( reason=("(?:[^"\\]|\\.)*"|[^ "]+))").replaceAll(text, [](const platform::RegexMatch& m) {
      std::string value = m.capture(1);
      if (value.size() >= 2 && value.front() == '"') value = unescaped(value.substr(1, value.size() - 2));
      return " reason_chars=" + count(value);
    });
  }
  if (text.find(" stderr ") != std::string::npos && regex(R"(^\S+ (?:DEBUG|INFO |WARN |ERROR) engine +stderr )").search(text)) {
    // The log's copy of the engine's output passes the same shapes as last-error.log.
    text = regex(R"( line=("(?:[^"\\]|\\.)*"|[^ "]+))").replaceAll(text, [](const platform::RegexMatch& m) {
      std::string value = m.capture(1);
      if (value.size() >= 2 && value.front() == '"') value = unescaped(value.substr(1, value.size() - 2));
      return " line=" + DiagnosticsLog::quote(engineShape(maskTokens(value)));
    });
    return text;
  }
  return countMessages(text);
}

std::string BundleTextFilter::engineLine(std::string_view line) {
  std::string text = DiagnosticsLog::sanitizeWorkerLine(line, engineLineLimit);
  return engineShape(maskTokens(text));
}

std::string BundleTextFilter::setupLine(std::string_view line) {
  return DiagnosticsTexts::cut(DiagnosticsLog::redact(maskTokens(line)), setupLineLimit);
}

Json BundleTextFilter::clean(const Json& value, std::string_view key) {
  if (key == "microphoneUID") {
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) return "<custom device>";
    return "";
  }
  if (value.is_string()) return DiagnosticsTexts::cut(DiagnosticsLog::redact(value.get_ref<const std::string&>()), statusTextLimit);
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(clean(element, ""));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (DiagnosticsLog::isForbiddenKey(it.key())) continue;
      out[it.key()] = clean(it.value(), it.key());
    }
    return out;
  }
  return value;
}

std::optional<std::string> BundleTextFilter::statusText(std::string_view text) {
  if (text.size() > maxStatusBytes) return std::nullopt;
  platform::JsonParseOptions options;
  options.maxDepth = maxStatusDepth;
  auto parsed = platform::parseJson(text, options);
  if (!parsed) return std::nullopt;
  auto written = platform::writeJson(clean(*parsed.value, ""), platform::kJsonPrettySorted);
  if (!written) return std::nullopt;
  return *written.text;
}

}  // namespace tavrin
