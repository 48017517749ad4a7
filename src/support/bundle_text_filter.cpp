#include "support/bundle_text_filter.h"

#include <map>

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

std::string countMessages(std::string_view line) {
  // Most lines hold no bridge error: skip the expression for them.
  if (line.find("bridge error: ") == std::string_view::npos) return std::string(line);
  // Inside a quoted log value the message ends at the closing quote; elsewhere at the line end.
  return regex(R"((bridge error: code=[^ "]*) message=((?:[^"\\]|\\.)*))")
      .replaceAll(line, [](const platform::RegexMatch& m) {
        return m.capture(1) + " message_chars=" + count(unescaped(m.capture(2)));
      });
}

// The engine's output keeps only what has a known shape; anything else may be
// dictated words or a file's text the engine printed, so only its length goes.
std::string engineShape(std::string_view raw) {
  const std::string line = platform::trimWhitespaceAndNewlines(raw);
  if (line.starts_with("bridge error: code=")) return countMessages(line);
  if (line.starts_with("Traceback (most recent call last):")) return "Traceback (most recent call last):";
  if (line == "Traceback") return line;
  if (auto frame = regex(R"re(^File "([^"]*)", line (\d+)(?:, in ([A-Za-z_<][\w.<>]*))?$)re").firstMatch(line)) {
    std::string out = "File \"" + frame->capture(1) + "\", line " + frame->capture(2);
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
