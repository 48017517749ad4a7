/*
 * Turns JSON text into `Json` values and back, and reads typed members out of them. Parsing checks
 * the raw text for NUL bytes and nesting depth before the library sees it, and turns the library's
 * exceptions into an error text. Writing walks the value recursively through one `Writer`, which
 * appends to a single string and either stops at a value it cannot write or puts null in its
 * place. The typed readers all look a member up through `jsonMember` and then check its kind, so
 * absence and a wrong kind look the same to the caller.
 */
#include "platform/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tavrin::platform {
namespace {

// Nesting depth of the text outside strings; nlohmann recurses on destruction paths we
// do not control, so refuse absurd nesting before handing the text over.
int nestingDepth(std::string_view text) {
  // Counts brackets without checking that they match: `[{"a":"["}]` gives 2, because the bracket
  // inside the string is skipped. Unmatched closers can take `depth` below zero; the parser
  // rejects such text later.
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // The byte after a backslash is passed over whatever it is, so an escaped quote does not end
      // the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::string cleanParseMessage(const std::string& what) {
  // "[json.exception.parse_error.101] parse error at line 1, column 3: ..." -> without tag.
  auto close = what.find("] ");
  if (what.rfind("[json.exception", 0) == 0 && close != std::string::npos) {
    return what.substr(close + 2);
  }
  // A message without the tag is passed on whole.
  return what;
}

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when it is invalid.
std::size_t validSequenceLength(std::string_view s, std::size_t i) {
  // `i` must be inside `s`, as the first byte is read without a check.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  char32_t cp = 0;
  // `min` is the smallest code point that needs this length. It catches overlong forms: C0 AF
  // decodes to 0x2F, which is below 0x80, and is refused.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to `len` bytes from `i`.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For E2 8C 98, `cp` goes from 0x2 to 0x8C to 0x2318.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Surrogates are refused even when the byte pattern is well formed: ED A0 80 decodes to 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void appendEscaped(std::string& out, std::string_view text, bool escapeSlashes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t len = validSequenceLength(text, i);
      if (len == 0) {
        out += "\xEF\xBF\xBD";  // U+FFFD for a broken byte
        // Stepping a single byte lets decoding pick up again at the next valid sequence; each byte
        // that fails gets its own replacement character.
        ++i;
      } else {
        out.append(text.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += escapeSlashes ? "\\/" : "/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

bool appendDouble(std::string& out, double d) {
  // Nothing has been appended when this returns false, so the caller can still write null in the
  // number's place.
  if (!std::isfinite(d)) return false;
  // The bound keeps the cast well inside the int64 range and is tested first for that reason. 3.0
  // is written as 3, while 1e15 and above take the `to_chars` path.
  if (d == std::trunc(d) && std::fabs(d) < 1e15) {
    out += std::to_string(static_cast<std::int64_t>(d));
    return true;
  }
  // 64 bytes are more than the shortest form of a double needs, so the conversion has room and its
  // error code is not consulted.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  out.append(buffer, result.ptr);
  return true;
}

// Holds the output of one document. Every write method returns whether to go on; a false result
// travels up through the recursion and leaves partial text in `out_`, which `writeJson` then
// drops.
class Writer {
 public:
  Writer(const JsonWriteOptions& options, bool lenient) : options_(options), lenient_(lenient) {}

  bool write(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::null: out_ += "null"; return true;
      case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return true;
      case Json::value_t::number_integer:
        out_ += std::to_string(value.get<std::int64_t>());
        return true;
      case Json::value_t::number_unsigned:
        out_ += std::to_string(value.get<std::uint64_t>());
        return true;
      case Json::value_t::number_float:
        if (appendDouble(out_, value.get<double>())) return true;
        return refuse("a number is not finite");
      case Json::value_t::string:
        appendEscaped(out_, value.get_ref<const std::string&>(), !options_.withoutEscapingSlashes);
        return true;
      case Json::value_t::array: return writeArray(value, depth);
      case Json::value_t::object: return writeObject(value, depth);
      case Json::value_t::binary:
      case Json::value_t::discarded: return refuse("a value has no JSON form");
    }
    return refuse("unknown value");
  }

  // Moves the text out, so call it last and once per writer.
  std::string take() { return std::move(out_); }
  const std::string& error() const { return error_; }

 private:
  // The one place where strict and lenient writing differ. Strict mode records the reason and
  // stops; lenient mode writes null and reports success, so the surrounding array or object stays
  // well formed.
  bool refuse(const char* why) {
    if (!lenient_) {
      error_ = why;
      return false;
    }
    out_ += "null";
    return true;
  }

  void newline(int depth) {
    // Compact output relies on this early return, as the callers ask for a line break regardless
    // of style.
    if (!options_.prettyPrinted) return;
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  bool writeArray(const Json& value, int depth) {
    // Handled apart so that pretty printing does not put a line break between the brackets.
    if (value.empty()) {
      out_ += "[]";
      return true;
    }
    out_.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out_.push_back(',');
      first = false;
      newline(depth + 1);
      if (!write(element, depth + 1)) return false;
    }
    // Back at the container's own depth, so the closing bracket lines up with the line that opened
    // it.
    newline(depth);
    out_.push_back(']');
    return true;
  }

  bool writeObject(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "{}";
      return true;
    }
    // Sorting moves these pointers rather than the members. They point into `value`, which must
    // stay unchanged until the loop below ends.
    std::vector<std::pair<const std::string*, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
    if (options_.sortedKeys) {
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
        return compareJsonKeys(*a.first, *b.first) < 0;
      });
    }
    out_.push_back('{');
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) out_.push_back(',');
      first = false;
      newline(depth + 1);
      appendEscaped(out_, *key, !options_.withoutEscapingSlashes);
      out_ += options_.prettyPrinted ? " : " : ":";
      if (!write(*member, depth + 1)) return false;
    }
    newline(depth);
    out_.push_back('}');
    return true;
  }

  JsonWriteOptions options_;
  bool lenient_;
  std::string out_;
  std::string error_;
};

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

JsonParseResult parseJson(std::string_view text, const JsonParseOptions& options) {
  // The checks run from cheap to costly, and the first failure decides the error text. On failure
  // `value` stays empty.
  JsonParseResult result;
  // The parser takes a NUL byte for the end of the text, which would accept
  // whatever follows it; JSON never holds a raw NUL.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    result.error = "JSON text holds a NUL byte at offset " + std::to_string(nul);
    return result;
  }
  if (nestingDepth(text) > options.maxDepth) {
    result.error = "JSON nesting is deeper than " + std::to_string(options.maxDepth) + " levels";
    return result;
  }
  try {
    // Fragments are judged after parsing, so malformed text reports its syntax error first. With
    // default options `"abc"` in quotes parses and is then refused here.
    Json value = Json::parse(text.begin(), text.end());
    if (!options.allowFragments && !value.is_object() && !value.is_array()) {
      result.error = "JSON text does not start with an array or an object";
      return result;
    }
    result.value = std::move(value);
  } catch (const Json::exception& e) {
    result.error = cleanParseMessage(e.what());
  }
  return result;
}

std::optional<Json> parseJsonValue(std::string_view text, const JsonParseOptions& options) {
  return parseJson(text, options).value;
}

std::optional<Json> parseJsonObject(std::string_view text) {
  auto value = parseJson(text).value;
  // `parseJson` lets a top-level array through, so the kind is checked again here.
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

JsonWriteResult writeJson(const Json& value, const JsonWriteOptions& options) {
  Writer writer(options, false);
  JsonWriteResult result;
  if (writer.write(value, 0)) {
    result.text = writer.take();
  } else {
    result.error = "Invalid value for JSON: " + writer.error();
  }
  return result;
}

std::string dumpJson(const Json& value, const JsonWriteOptions& options) {
  Writer writer(options, true);
  // The result can be ignored because a lenient writer never returns false.
  writer.write(value, 0);
  return writer.take();
}

std::string jsonQuote(std::string_view text, bool escapeSlashes) {
  std::string out;
  appendEscaped(out, text, escapeSlashes);
  return out;
}

// Walks both keys together, taking a run of digits as one step and any other byte as one step.
// "file9" sorts before "file10": after the equal "file", the runs "9" and "10" have lengths 1 and
// 2.
int compareJsonKeys(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Compare digit runs by value: skip leading zeros, then longer is larger.
      std::size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      std::string_view ra = a.substr(i, ei - i), rb = b.substr(j, ej - j);
      // For a run of zeros the search finds nothing and `min` caps the count at the run's length.
      // "000" therefore becomes empty and equals "0" instead of running past the end.
      ra.remove_prefix(std::min(ra.find_first_not_of('0'), ra.size()));
      rb.remove_prefix(std::min(rb.find_first_not_of('0'), rb.size()));
      // Without leading zeros a longer run is a larger number, and equal lengths compare correctly
      // as text. No conversion takes place, so long runs cannot overflow.
      if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
      if (int c = ra.compare(rb); c != 0) return c < 0 ? -1 : 1;
      // Equal runs may differ in length, as "01" and "1" do, so each index moves to its own run's
      // end.
      i = ei, j = ej;
      continue;
    }
    char ca = foldAscii(a[i]), cb = foldAscii(b[j]);
    // Compared as unsigned bytes, so non-ASCII UTF-8 bytes sort after ASCII even where `char` is
    // signed.
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    ++i, ++j;
  }
  // A key that is the start of the other sorts first: "ab" before "abc".
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Keys equal up to case or leading zeros are settled by raw bytes: "a01" comes before "a1" and
  // "Key" before "key". Zero is thus returned only for identical keys, which keeps the sorted
  // order definite.
  int plain = a.compare(b);
  return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

// The returned pointer leads into `object`, so it is good only while that object lives and is not
// changed. The object and array readers below hand out the same kind of pointer.
const Json* jsonMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> jsonString(const Json& object, std::string_view key) {
  const Json* m = jsonMember(object, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<bool> jsonBool(const Json& object, std::string_view key) {
  const Json* m = jsonMember(object, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<std::int64_t> jsonAsInt(const Json& value) {
  // The library's integer test is also true for unsigned values, so these are excluded here and
  // range-checked below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // 3.0 gives 3 and 3.5 gives nothing. The lower bound, -2^63, is accepted because int64 holds it
  // exactly; the range test must precede the cast, which is undefined for values outside it.
  if (value.is_number_float()) {
    double d = value.get<double>();
    // 2^63 itself is not representable as int64.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<double> jsonAsDouble(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  return value.get<double>();
}

std::optional<std::int64_t> jsonInt(const Json& object, std::string_view key) {
  const Json* m = jsonMember(object, key);
  return m ? jsonAsInt(*m) : std::nullopt;
}

std::optional<double> jsonDouble(const Json& object, std::string_view key) {
  const Json* m = jsonMember(object, key);
  return m ? jsonAsDouble(*m) : std::nullopt;
}

const Json* jsonObject(const Json& object, std::string_view key) {
  const Json* m = jsonMember(object, key);
  return (m && m->is_object()) ? m : nullptr;
}

const Json* jsonArray(const Json& object, std::string_view key) {
  const Json* m = jsonMember(object, key);
  return (m && m->is_array()) ? m : nullptr;
}

// The fallback also covers a member of the wrong kind, not just an absent one; this holds for the
// other `Or` readers too. An empty string that is present is returned as it is.
std::string jsonStringOr(const Json& object, std::string_view key, std::string_view fallback) {
  auto v = jsonString(object, key);
  return v ? *v : std::string(fallback);
}

bool jsonBoolOr(const Json& object, std::string_view key, bool fallback) {
  return jsonBool(object, key).value_or(fallback);
}

// A fractional or out-of-range number yields the fallback as well.
std::int64_t jsonIntOr(const Json& object, std::string_view key, std::int64_t fallback) {
  return jsonInt(object, key).value_or(fallback);
}

double jsonDoubleOr(const Json& object, std::string_view key, double fallback) {
  return jsonDouble(object, key).value_or(fallback);
}

}  // namespace tavrin::platform
