/*
 * Pins down the JSON layer from both sides: the exact bytes the writer produces, and which texts
 * and value kinds the reader accepts. Writing goes through writeJson, which reports failure, or
 * dumpJson, which returns text directly. Reading goes through parseJson, which carries an error
 * message, or the shorter parseJsonValue and parseJsonObject. Typed getters then look up members
 * without converting between kinds, and a round trip at the end joins both halves.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin::platform {
namespace {

// The sample mixes scalars, an array, a nested object and an empty one. Its keys are out of order
// at both levels, so sorting must recurse to give the expected text.
Json sample() {
  return parseJsonValue(R"({"path":"/a/b","b":true,"a":[1,2.5,"x"],"n":null,"o":{"z":1,"y":{}}})").value();
}

struct WriterCase {
  const char* name;
  JsonWriteOptions options;
  const char* expected;
};

TEST(JsonWriter, StylesAreByteExact) {
  // Slash escaping and sorting are separate choices: the compact sorted style still writes \/
  // while the pretty one leaves slashes alone. Pretty output puts spaces on both sides of the
  // colon and keeps an empty object as {}.
  const WriterCase cases[] = {
      {"platform default escapes slashes", kJsonPlatformDefault,
       R"({"path":"\/a\/b","b":true,"a":[1,2.5,"x"],"n":null,"o":{"z":1,"y":{}}})"},
      {"compact keeps slashes", kJsonCompact,
       R"({"path":"/a/b","b":true,"a":[1,2.5,"x"],"n":null,"o":{"z":1,"y":{}}})"},
      {"compact sorted", kJsonCompactSorted,
       R"({"a":[1,2.5,"x"],"b":true,"n":null,"o":{"y":{},"z":1},"path":"\/a\/b"})"},
      {"pretty sorted", kJsonPrettySorted,
       "{\n  \"a\" : [\n    1,\n    2.5,\n    \"x\"\n  ],\n  \"b\" : true,\n  \"n\" : null,\n"
       "  \"o\" : {\n    \"y\" : {},\n    \"z\" : 1\n  },\n  \"path\" : \"/a/b\"\n}"},
  };
  for (const auto& c : cases) {
    auto written = writeJson(sample(), c.options);
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(*written.text, c.expected) << c.name;
  }
}

TEST(JsonWriter, StringEscapes) {
  Json value = Json::array({std::string("q\"b\\n\nt\tc\x01 é ழ")});
  EXPECT_EQ(dumpJson(value), "[\"q\\\"b\\\\n\\nt\\tc\\u0001 é ழ\"]");
  // A broken UTF-8 byte is written as U+FFFD rather than producing invalid output.
  Json broken = Json::array({std::string("a\xFF" "b")});
  // The literal is split before b because b is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(dumpJson(broken), "[\"a\xEF\xBF\xBD" "b\"]");
  EXPECT_EQ(jsonQuote("/x", true), "\"\\/x\"");
  EXPECT_EQ(jsonQuote("/x", false), "\"/x\"");
}

TEST(JsonWriter, Numbers) {
  struct Case {
    Json value;
    const char* expected;
  };
  // A whole double loses its fraction, so 2.0 is written as 2 and reads back as an integer. The
  // integer limits must appear digit for digit, which a detour through double could not give.
  const Case cases[] = {
      {Json(2.0), "2"},
      {Json(-0.5), "-0.5"},
      {Json(0.1), "0.1"},
      {Json(1e30), "1e+30"},
      {Json(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dumpJson(Json::array({c.value})), std::string("[") + c.expected + "]");
  }
}

TEST(JsonWriter, NonFiniteFailsOrBecomesNull) {
  Json value = Json::object({{"x", std::nan("")}});
  // The two entry points differ here: writeJson refuses the whole document with an error, while
  // dumpJson writes null in place of the number.
  auto written = writeJson(value);
  EXPECT_FALSE(written);
  EXPECT_FALSE(written.error.empty());
  EXPECT_EQ(dumpJson(value), R"({"x":null})");
  EXPECT_FALSE(writeJson(Json::array({std::numeric_limits<double>::infinity()})));
}

TEST(JsonWriter, SortedKeyOrder) {
  // Case-insensitive, digit runs by value, ties by bytes.
  EXPECT_LT(compareJsonKeys("apple", "Banana"), 0);
  // Compared byte by byte, file10 would come first because 1 precedes 2. As numbers, 2 is less
  // than 10.
  EXPECT_LT(compareJsonKeys("file2", "file10"), 0);
  // The names are equal without case, so the byte values decide: A is 0x41 and a is 0x61.
  EXPECT_LT(compareJsonKeys("A", "a"), 0);
  EXPECT_LT(compareJsonKeys("entries", "version"), 0);
  EXPECT_EQ(compareJsonKeys("same", "same"), 0);
  Json keys = Json::object({{"wrong", 1}, {"right", 1}, {"last_used", 1}, {"count", 1}, {"added", 1}});
  EXPECT_EQ(dumpJson(keys, kJsonCompactSorted), R"({"added":1,"count":1,"last_used":1,"right":1,"wrong":1})");
}

TEST(JsonReader, KindsStayApart) {
  auto parsed = parseJson(R"({"t":true,"one":1,"zero":0,"d":1.5,"big":9223372036854775807,"neg":-9223372036854775808,"s":"x"})");
  ASSERT_TRUE(parsed) << parsed.error;
  const Json& v = *parsed.value;
  EXPECT_EQ(jsonBool(v, "t"), true);
  EXPECT_EQ(jsonBool(v, "one"), std::nullopt);  // a number is never a Boolean
  EXPECT_EQ(jsonInt(v, "t"), std::nullopt);     // nor a Boolean a number
  EXPECT_EQ(jsonDouble(v, "t"), std::nullopt);
  EXPECT_EQ(jsonInt(v, "big"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(jsonInt(v, "neg"), std::numeric_limits<std::int64_t>::min());
  // The value 1.5 has a fraction, so it is refused rather than cut to 1.
  EXPECT_EQ(jsonInt(v, "d"), std::nullopt);
  EXPECT_EQ(jsonDouble(v, "d"), 1.5);
  EXPECT_EQ(jsonString(v, "one"), std::nullopt);
  EXPECT_EQ(jsonStringOr(v, "missing", "fallback"), "fallback");
  // The member exists but holds text, and the fallback applies just as it does for a missing key.
  EXPECT_EQ(jsonIntOr(v, "s", 7), 7);
  EXPECT_TRUE(jsonBoolOr(v, "missing", true));
  // Object lookups return a pointer, and null covers both a member of another kind and a parent
  // that is no object.
  EXPECT_EQ(jsonObject(v, "s"), nullptr);
  EXPECT_EQ(jsonMember(Json::array(), "x"), nullptr);
}

TEST(JsonReader, IntegerConversionLimits) {
  EXPECT_EQ(jsonAsInt(Json(3.0)), 3);
  // The largest int64 is 2^63 - 1, so 2^63 is one too many, whether held as a double or as
  // unsigned. The lower limit, -2^63, is exact as a double and is accepted.
  EXPECT_EQ(jsonAsInt(Json(9223372036854775808.0)), std::nullopt);  // 2^63
  EXPECT_EQ(jsonAsInt(Json(std::uint64_t{9223372036854775808ULL})), std::nullopt);
  EXPECT_EQ(jsonAsInt(Json(-9223372036854775808.0)), std::numeric_limits<std::int64_t>::min());
  auto huge = parseJsonValue("[18446744073709551616]");  // beyond uint64: a double
  ASSERT_TRUE(huge);
  EXPECT_TRUE((*huge)[0].is_number_float());
}

TEST(JsonReader, Errors) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"{}", true},
      {"[1]", true},
      {"  {\"a\":1}  \n", true},
      {"", false},
      {"{\"a\":1} x", false},   // trailing text
      {"{\"a\":}", false},
      {"\"fragment\"", false},  // the platform reader wants an object or an array
      {"5", false},
      {"{\"a\":\"\xFF\"}", false},  // invalid UTF-8
      {"[1,]", false},
  };
  for (const auto& c : cases) {
    auto parsed = parseJson(c.text);
    EXPECT_EQ(parsed.ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(parsed.error.empty()) << c.text;
    }
  }
  // A NUL byte is no end of the text: what follows it counts, and a NUL is never JSON.
  EXPECT_FALSE(parseJson(std::string_view("{\"a\":1}\0garbage", 15)));
  // The explicit length of 8 is seven characters of JSON plus the NUL. Without it the view would
  // stop at the NUL and the text would look valid.
  EXPECT_FALSE(parseJson(std::string_view("{\"a\":1}\0", 8)));
  JsonParseOptions fragments;
  fragments.allowFragments = true;
  EXPECT_TRUE(parseJson("5", fragments));
  EXPECT_TRUE(parseJson("\"x\"", fragments));
  EXPECT_FALSE(parseJsonObject("[1]"));
}

TEST(JsonReader, DeepNestingIsRefused) {
  std::string deep(100000, '[');
  auto parsed = parseJson(deep);
  EXPECT_FALSE(parsed);
  // The message is checked too, since unclosed brackets would fail to parse even without a depth
  // limit.
  EXPECT_NE(parsed.error.find("nesting"), std::string::npos);
  // Brackets inside strings do not count.
  EXPECT_TRUE(parseJson("[\"" + std::string(1000, '[') + "\"]"));
}

TEST(JsonRoundTrip, KeepsValuesAndKeyOrder) {
  const char* text = R"({"z":1,"a":{"k":[true,false,null]},"m":-12.25,"u":"ழ"})";
  auto parsed = parseJsonValue(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(dumpJson(*parsed, kJsonCompact), text);
  // Sorting changes the key order, so the second comparison sorts both sides and tests only the
  // values.
  auto again = parseJsonValue(dumpJson(*parsed, kJsonPrettySorted));
  ASSERT_TRUE(again);
  EXPECT_EQ(dumpJson(*again, kJsonCompactSorted), dumpJson(*parsed, kJsonCompactSorted));
}

}  // namespace
}  // namespace tavrin::platform
