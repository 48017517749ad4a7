// JSON values, reading and writing, in the forms the application's documents use.
//
// `Json` is nlohmann's ordered_json: objects keep the order in which keys were read or
// inserted (lookups are linear, which suits our small documents), Booleans are never
// numbers, integers are exact 64-bit values (unsigned above INT64_MAX), other numbers are
// doubles. Note that `==` on objects is order-sensitive (compare sorted dumps when order
// does not matter). Reading never throws: `parseJson` returns the value or an error text.
//
// Writing follows the platform writer: compact by default, "/" escaped as "\/" unless
// `withoutEscapingSlashes`, non-ASCII text written as raw UTF-8, whole doubles written
// as integers ("2", not "2.0"), other doubles in their shortest round-trip form.
// `prettyPrinted` indents by two spaces and writes `"key" : value`; empty containers
// are written as "{}" and "[]". `sortedKeys` orders keys case-insensitively with digit
// runs compared by value, ties broken by plain byte order.
// NaN and infinities cannot be written: `writeJson` fails, `dumpJson` writes null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrin::platform {

using Json = nlohmann::ordered_json;

struct JsonParseOptions {
  // The platform reader only accepts an object or an array at the top unless asked.
  bool allowFragments = false;
  // Deeper nesting is refused rather than risking the stack.
  int maxDepth = 512;
};

struct JsonParseResult {
  std::optional<Json> value;
  std::string error;  // empty on success

  explicit operator bool() const { return value.has_value(); }
  bool ok() const { return value.has_value(); }
};

// Parses a whole text; trailing non-space text, a NUL byte, invalid UTF-8 and bad nesting are errors.
JsonParseResult parseJson(std::string_view text, const JsonParseOptions& options = {});
// Shorthand: the value, or nothing when the text is not valid JSON.
std::optional<Json> parseJsonValue(std::string_view text, const JsonParseOptions& options = {});
// Shorthand: the top-level object, or nothing when the text is not a JSON object.
std::optional<Json> parseJsonObject(std::string_view text);

struct JsonWriteOptions {
  bool prettyPrinted = false;
  bool sortedKeys = false;
  bool withoutEscapingSlashes = false;
};

// The three styles the application uses.
inline constexpr JsonWriteOptions kJsonPlatformDefault{};                        // compact, "\/"
inline constexpr JsonWriteOptions kJsonCompact{false, false, true};              // compact, "/"
inline constexpr JsonWriteOptions kJsonCompactSorted{false, true, false};        // sorted, "\/"
inline constexpr JsonWriteOptions kJsonPrettySorted{true, true, true};           // pretty, sorted, "/"

struct JsonWriteResult {
  std::optional<std::string> text;
  std::string error;  // empty on success

  explicit operator bool() const { return text.has_value(); }
};

// Writes a value; fails on NaN, infinities and binary values.
JsonWriteResult writeJson(const Json& value, const JsonWriteOptions& options = {});
// Writes a value that cannot fail: what `writeJson` refuses is written as null.
std::string dumpJson(const Json& value, const JsonWriteOptions& options = {});
// The text of one JSON string literal (with its quotes), as the writer makes it.
std::string jsonQuote(std::string_view text, bool escapeSlashes = true);
// The key order of `sortedKeys`: negative, zero or positive like strcmp.
int compareJsonKeys(std::string_view a, std::string_view b);

// Typed reads of an object's members. Each yields nothing when the value is not an
// object, the key is absent or the member has another kind. Booleans are never numbers.
const Json* jsonMember(const Json& object, std::string_view key);
std::optional<std::string> jsonString(const Json& object, std::string_view key);
std::optional<bool> jsonBool(const Json& object, std::string_view key);
// Integers in the int64 range, and doubles that are whole and in range.
std::optional<std::int64_t> jsonInt(const Json& object, std::string_view key);
// Any finite or infinite number, as a double.
std::optional<double> jsonDouble(const Json& object, std::string_view key);
const Json* jsonObject(const Json& object, std::string_view key);
const Json* jsonArray(const Json& object, std::string_view key);

std::string jsonStringOr(const Json& object, std::string_view key, std::string_view fallback);
bool jsonBoolOr(const Json& object, std::string_view key, bool fallback);
std::int64_t jsonIntOr(const Json& object, std::string_view key, std::int64_t fallback);
double jsonDoubleOr(const Json& object, std::string_view key, double fallback);

// The same conversions for a value itself rather than a member.
std::optional<std::int64_t> jsonAsInt(const Json& value);
std::optional<double> jsonAsDouble(const Json& value);

}  // namespace tavrin::platform
