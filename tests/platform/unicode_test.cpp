/*
 * Checks the text helpers: conversion between encodings, repair of broken bytes, segmentation,
 * normalisation, case, categories, trimming, words, ordering and byte counts. Tamil text recurs
 * because its vowel signs and its dot are separate scalars that belong to the letter before them.
 * Bytes, UTF-16 units, scalars and graphemes therefore give different counts for one string, and
 * the tests keep these units apart.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

TEST(UnicodeEncoding, RoundTripsAndRepairs) {
  const std::string text = "a\xC3\xA9ழ😀";  // a, é, Tamil letter, emoji (a surrogate pair)
  std::u16string wide = utf8ToUtf16(text);
  // The four scalars take 1 + 1 + 1 + 2 UTF-16 units, as the emoji needs a surrogate pair. In
  // UTF-8 they take 1 + 2 + 3 + 4 = 10 bytes.
  EXPECT_EQ(wide.size(), 5u);
  EXPECT_EQ(utf16ToUtf8(wide), text);
  EXPECT_EQ(utf16Length(text), 5u);
  EXPECT_EQ(scalarCount(text), 4u);
  EXPECT_EQ(fromScalars(toScalars(text)), text);

  EXPECT_TRUE(isValidUtf8(text));
  EXPECT_FALSE(isValidUtf8("a\xFF"));
  EXPECT_FALSE(isValidUtf8("\xC0\xAF"));   // overlong "/"
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // encoded surrogate
  // The literal is split because a hex escape takes in all hex digits that follow, and b is one.
  // The bad byte becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(repairUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");  // lone surrogate
  // 0x110000 is one past the last code point, so it is replaced too.
  EXPECT_EQ(encodeScalar(0x110000), "\xEF\xBF\xBD");
}

TEST(UnicodeGraphemes, CountsUserPerceivedCharacters) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t graphemes;
  };
  // Vanakkam has seven scalars but five graphemes, since each of its two dots joins the letter
  // before it. The two flags are four regional indicators, taken in pairs.
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "hello", 5},
      {"crlf is one", "a\r\nb", 3},
      {"combining accent", "e\xCC\x81", 1},
      {"family emoji", "👨‍👩‍👧", 1},
      {"two flags", "🇫🇷🇩🇪", 2},
      {"tamil vanakkam", "வணக்கம்", 5},  // வ ண க் க ம்
      {"tamil nandri", "நன்றி", 3},      // ந ன் றி
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphemeCount(c.text), c.graphemes) << c.name;
    EXPECT_EQ(graphemes(c.text).size(), c.graphemes) << c.name;
    EXPECT_EQ(graphemeRanges(c.text).size(), c.graphemes) << c.name;
    // A prefix ends where the segmentation says, on the plain-ASCII path too.
    std::string joined;
    const auto pieces = graphemes(c.text);
    // The loop includes n == pieces.size(), the whole text. A piece is appended after the check,
    // so joined holds exactly the first n pieces when compared.
    for (std::size_t n = 0; n <= pieces.size(); ++n) {
      EXPECT_EQ(graphemePrefix(c.text, n), joined) << c.name << " " << n;
      if (n < pieces.size()) joined += pieces[n];
    }
  }
  // Two graphemes here are three scalars: the second letter keeps its dot. The scalarPrefix()
  // check below counts scalars, so it cuts between that letter and its dot.
  EXPECT_EQ(graphemePrefix("நன்றி", 2), "நன்");
  // A count beyond the end gives the whole text.
  EXPECT_EQ(graphemePrefix("abc", 10), "abc");
  EXPECT_EQ(graphemePrefix("abc", 0), "");
  EXPECT_EQ(scalarPrefix("நன்றி", 2), "நன");
}

TEST(UnicodeNormalisation, NfcNfdAndCase) {
  EXPECT_EQ(toNfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(toNfd("\xC3\xA9"), "e\xCC\x81");
  // Folding can lengthen a text: the single ß becomes ss.
  EXPECT_EQ(foldCase("Straße"), "strasse");
  EXPECT_TRUE(equalsIgnoringCase("ÉCOLE", "école"));
  EXPECT_EQ(uppercased("straße"), "STRASSE");
  EXPECT_EQ(lowercased("ÀB"), "àb");
  // Root locale: no Turkish dotless-i rule.
  EXPECT_EQ(lowercased("I"), "i");
  EXPECT_EQ(uppercased("i"), "I");
}

TEST(UnicodeCategories, GeneralCategoryAndSets) {
  struct Case {
    char32_t scalar;
    const char* category;
  };
  const Case cases[] = {{U'A', "Lu"}, {U'a', "Ll"}, {U'\t', "Cc"}, {0x200B, "Cf"}, {0x0BCD, "Mn"},
                        {U' ', "Zs"}, {U'5', "Nd"},  {U'-', "Pd"}, {0x2028, "Zl"}, {0xE000, "Co"}};
  // The cast is needed for the message, because C++20 deletes the stream output of char32_t to a
  // narrow stream.
  for (const auto& c : cases) EXPECT_EQ(generalCategory(c.scalar), c.category) << std::hex << static_cast<std::uint32_t>(c.scalar);
  EXPECT_TRUE(isControl(U'\n'));
  EXPECT_TRUE(isFormat(0x200D));
  EXPECT_TRUE(isLetter(0x0BA4));      // Tamil TA
  EXPECT_TRUE(isMark(0x0BBF));        // Tamil vowel sign I
  // Marks count as alphanumeric, so a vowel sign doesn't split a Tamil word.
  EXPECT_TRUE(isAlphanumeric(0x0BBF));
  EXPECT_TRUE(isNumber(0x0BE7));      // Tamil digit one
  // A line feed is a newline and not whitespace here; only isWhitespaceOrNewline() covers both.
  EXPECT_FALSE(isWhitespace(U'\n'));
  EXPECT_TRUE(isWhitespace(0x00A0));
  EXPECT_TRUE(isNewline(0x2029));
  EXPECT_TRUE(isWhitespaceOrNewline(0x0085));
}

TEST(UnicodeTrim, WhitespaceAndNewlines) {
  // Trimming stops at the newline, so the space before it stays as well.
  EXPECT_EQ(trimWhitespace("\t a b \n"), "a b \n");
  EXPECT_EQ(trimWhitespaceAndNewlines("\t a b \n"), "a b");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xC2\xA0\xE3\x80\x80x\r\n"), "x");  // NBSP, ideographic space
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n\t"), "");
  EXPECT_EQ(trimWhitespaceAndNewlines("வணக்கம்  "), "வணக்கம்");
}

TEST(UnicodeWords, RootWordBoundaries) {
  using Words = std::vector<std::string>;
  // An apostrophe between letters and a point between digits stay inside the word, while other
  // punctuation and spaces yield no word.
  EXPECT_EQ(words("Hello, world! It's 3.5 km."), (Words{"Hello", "world", "It's", "3.5", "km"}));
  EXPECT_EQ(words("வணக்கம், உலகம்!"), (Words{"வணக்கம்", "உலகம்"}));
  EXPECT_TRUE(words(" ... ").empty());
  auto ranges = wordRanges("ab cd");
  ASSERT_EQ(ranges.size(), 2u);
  // Ranges are half-open: "cd" starts at 3 and ends before 5.
  EXPECT_EQ(ranges[1], (TextRange{3, 5}));
}

TEST(UnicodeOrdering, NaturalCompare) {
  // Digit runs compare as numbers, so 2 comes before 10 although the character '2' sorts after
  // '1'.
  EXPECT_LT(naturalCompare("file2", "file10"), 0);
  EXPECT_LT(naturalCompare("apple", "Banana"), 0);
  EXPECT_GT(naturalCompare("Banana", "apple"), 0);
  EXPECT_EQ(naturalCompare("same", "same"), 0);
  EXPECT_NE(naturalCompare("a", "A"), 0);  // forced order for texts that differ only by case
  // Swapping the arguments must flip the sign, or a sort using this comparison would have no
  // consistent order.
  EXPECT_EQ(naturalCompare("a", "A"), -naturalCompare("A", "a"));
}

TEST(ByteCountFormat, FileStyleDecimalUnits) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // Units step by 1000, with no decimals for KB, one for MB and two for GB, and trailing zeros
  // dropped. Rounding can move a value up a unit: 999,999 bytes would round to 1000 KB, so it
  // reads 1 MB.
  const Case cases[] = {{0, "Zero KB"},          {1, "1 byte"},          {999, "999 bytes"},
                        {1000, "1 KB"},          {1499, "1 KB"},         {1500, "2 KB"},
                        {999'999, "1 MB"},       {1'300'000, "1.3 MB"},  {1'000'000, "1 MB"},
                        {4'250'000'000, "4.25 GB"}, {2'000'000'000'000, "2 TB"}};
  for (const auto& c : cases) EXPECT_EQ(formatFileByteCount(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tavrin::platform
