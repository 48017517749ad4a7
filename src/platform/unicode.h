// Unicode text services on ICU, for UTF-8 text (std::string).
//
// A "character" is a user-perceived character (an extended grapheme cluster), as the
// platform's string type counts them; a "scalar" is one Unicode code point. Invalid
// UTF-8 is read as one U+FFFD per broken sequence; nothing here throws. Case mapping,
// word boundaries and collation use ICU's root locale, so results never depend on the
// machine's language settings. Byte ranges are offsets into the UTF-8 text given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::platform {

struct TextRange {
  std::size_t begin = 0;  // byte offset, inclusive
  std::size_t end = 0;    // byte offset, exclusive
  std::size_t size() const { return end - begin; }
  bool operator==(const TextRange&) const = default;
};

// --- Encodings -------------------------------------------------------------------
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);  // lone surrogates become U+FFFD
bool isValidUtf8(std::string_view text);
std::string repairUtf8(std::string_view text);  // invalid sequences become U+FFFD
std::u32string toScalars(std::string_view text);
std::string fromScalars(std::u32string_view scalars);
std::string encodeScalar(char32_t scalar);

// --- Counting and cutting -----------------------------------------------------------
std::size_t scalarCount(std::string_view text);
// The first and the last scalar (0 for empty text; U+FFFD for a broken sequence).
char32_t firstScalar(std::string_view text);
char32_t lastScalar(std::string_view text);
std::size_t utf16Length(std::string_view text);
std::size_t graphemeCount(std::string_view text);
std::vector<std::string> graphemes(std::string_view text);
std::vector<TextRange> graphemeRanges(std::string_view text);
// The first `count` characters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view text, std::size_t count);
// The first `count` scalars.
std::string scalarPrefix(std::string_view text, std::size_t count);

// --- Normalisation and case ---------------------------------------------------------
std::string toNfc(std::string_view text);
std::string toNfd(std::string_view text);
// Full default case folding (locale-free), for caseless comparison and keys.
std::string foldCase(std::string_view text);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);

// --- Character classes ----------------------------------------------------------------
// The two-letter Unicode general category ("Lu", "Cc", "Zs", ...); "Cn" when unassigned.
std::string generalCategory(char32_t scalar);
bool isLetter(char32_t scalar);       // L*
bool isMark(char32_t scalar);         // M*
bool isNumber(char32_t scalar);       // N*
bool isPunctuation(char32_t scalar);  // P*
bool isSymbol(char32_t scalar);       // S*
bool isSeparator(char32_t scalar);    // Z*
bool isControl(char32_t scalar);      // Cc
bool isFormat(char32_t scalar);       // Cf
bool isAlphanumeric(char32_t scalar); // L*, M*, N*
// The platform's sets: whitespace is Zs and tab; newlines are U+000A-U+000D, U+0085,
// U+2028 and U+2029; "whitespace and newlines" is Z*, U+0009-U+000D and U+0085.
bool isWhitespace(char32_t scalar);
bool isNewline(char32_t scalar);
bool isWhitespaceOrNewline(char32_t scalar);

std::string trimWhitespace(std::string_view text);
std::string trimWhitespaceAndNewlines(std::string_view text);

// --- Words and ordering -----------------------------------------------------------------
// Words by ICU's root word rules (letters, numbers, kana, ideographs; never spaces or
// punctuation). Combining marks stay in their word, so Tamil words come out whole.
std::vector<TextRange> wordRanges(std::string_view text);
std::vector<std::string> words(std::string_view text);
// Finder-like ordering: numbers by value ("file2" < "file10"), case as a tie-break.
// Returns -1, 0 or 1.
int naturalCompare(std::string_view a, std::string_view b);

// --- Formatting ---------------------------------------------------------------------------
// A file size as the platform's byte-count formatter writes it in file style (decimal
// units): "Zero KB", "1 byte", "999 bytes", "2 KB", "1.3 MB", "4.25 GB".
std::string formatFileByteCount(std::int64_t bytes);

}  // namespace tavrin::platform
