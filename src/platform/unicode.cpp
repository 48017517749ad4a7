/*
 * Reads UTF-8 text scalar by scalar or segment by segment and builds counts, cuts, conversions and
 * comparisons from that. Two walkers carry most of the work: forEachScalar decodes raw bytes and
 * tolerates broken input, while forEachSegment drives an ICU break iterator and needs valid UTF-8,
 * so its callers repair the text first. Normalisation and case mapping go through ICU's UTF-16
 * strings and back. Break iterators and the collator are cached per thread, and ASCII text takes
 * shortcuts where bytes and characters nearly coincide.
 */
#include "platform/unicode.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <type_traits>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace tavrin::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// True for empty text as well. ASCII is valid UTF-8 with one byte per scalar, which is what lets
// callers skip decoding.
bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Calls `visit(scalar, begin, end)` for every scalar; broken sequences give U+FFFD.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the scalar or the broken sequence and makes c negative for the latter,
    // so the loop advances on bad bytes too.
    U8_NEXT(s, i, length, c);
    visit(c < 0 ? kReplacement : static_cast<char32_t>(c), static_cast<std::size_t>(start),
          static_cast<std::size_t>(i));
  }
}

// ICU puts U+FFFD in place of ill-formed bytes here, so callers need not repair the text first.
icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromUnicode(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Break iterators are costly to build; keep one of each kind per thread.
icu::BreakIterator* breakIterator(bool words) {
  // An iterator holds its current text and position, so threads cannot share one. For the same
  // reason a visit must not start another walk of the same kind on its thread: that would move the
  // outer walk to a different text.
  thread_local std::unique_ptr<icu::BreakIterator> characters;
  thread_local std::unique_ptr<icu::BreakIterator> wordIterator;
  auto& slot = words ? wordIterator : characters;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(words ? icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status)
                     : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // An empty slot makes the next call try to build the iterator again.
    if (U_FAILURE(status)) slot.reset();
  }
  return slot.get();
}

// Runs `visit(begin, end, ruleStatus)` over the segments of the text (valid
// UTF-8); a visit that returns false ends the walk there.
template <typename Visit>
void forEachSegment(std::string_view validText, bool words, Visit visit) {
  icu::BreakIterator* it = breakIterator(words);
  if (!it || validText.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  // The UText reads the caller's bytes in place, so they must stay alive and unchanged during the
  // walk. Its native indexes are UTF-8 byte offsets, which is why the boundaries below can be used
  // directly with substr.
  UText* ut = utext_openUTF8(nullptr, validText.data(), static_cast<int64_t>(validText.size()), &status);
  if (U_FAILURE(status)) return;
  it->setText(ut, status);
  if (U_SUCCESS(status)) {
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
      // Chosen at compile time: a visit returning bool can stop the walk, one returning void sees
      // every segment.
      if constexpr (std::is_same_v<std::invoke_result_t<Visit, std::size_t, std::size_t, int32_t>, bool>) {
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end), it->getRuleStatus())) break;
      } else {
        visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end), it->getRuleStatus());
      }
    }
  }
  // Detach the iterator from the text before the text goes away.
  UErrorCode ignored = U_ZERO_ERROR;
  UText* empty = utext_openUTF8(nullptr, "", 0, &ignored);
  it->setText(empty, ignored);
  utext_close(ut);
  utext_close(empty);
}

// ICU owns the returned instance, so it must not be deleted; null means its data could not be
// loaded.
const icu::Normalizer2* normalizer(bool composed) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n =
      composed ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  return U_SUCCESS(status) ? n : nullptr;
}

std::string normalize(std::string_view text, bool composed) {
  const icu::Normalizer2* n = normalizer(composed);
  // Without a normalizer the text comes back repaired but in its original form, as it does when
  // normalising fails below.
  if (!n) return repairUtf8(text);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result = n->normalize(toUnicode(text), status);
  return U_SUCCESS(status) ? fromUnicode(result) : repairUtf8(text);
}

int8_t category(char32_t scalar) { return u_charType(static_cast<UChar32>(scalar)); }

// Turns the category number into a single bit, so one test covers a whole group: "A" is Lu, whose
// bit is part of the L mask.
bool inMask(char32_t scalar, uint32_t mask) { return (U_MASK(category(scalar)) & mask) != 0; }

// Despite the name Keep, the predicate returns true for scalars to drop. Only the ends are cut:
// for " a b ", first becomes 1 and last becomes 4, giving "a b" with its inner space.
template <typename Keep>
std::string trimScalars(std::string_view text, Keep isTrimmed) {
  std::size_t first = std::string_view::npos;
  std::size_t last = 0;
  forEachScalar(text, [&](char32_t c, std::size_t begin, std::size_t end) {
    if (isTrimmed(c)) return;
    if (first == std::string_view::npos) first = begin;
    last = end;
  });
  if (first == std::string_view::npos) return {};
  // Repair comes after the cut because first and last are offsets into the unrepaired text.
  return repairUtf8(text.substr(first, last - first));
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  forEachScalar(text, [&](char32_t c, std::size_t, std::size_t) {
    if (c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Scalars above U+FFFF need a surrogate pair: U+1F600 becomes D83D DE00.
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  });
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = text[i++];
    // The second unit is consumed only when it completes a pair. A lone lead takes just itself, so
    // D83D 0041 gives U+FFFD and then "A".
    if (U16_IS_LEAD(c) && i < text.size() && U16_IS_TRAIL(text[i])) {
      c = U16_GET_SUPPLEMENTARY(c, text[i]);
      ++i;
    } else if (U16_IS_SURROGATE(c)) {
      c = kReplacement;
    }
    out += encodeScalar(c);
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  bool valid = true;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length && valid;) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    valid = c >= 0;
  }
  return valid;
}

std::string repairUtf8(std::string_view text) {
  // Valid text is copied byte for byte; only broken text is decoded and rebuilt.
  if (isAscii(text) || isValidUtf8(text)) return std::string(text);
  std::string out;
  // A single bad byte grows to the three bytes of U+FFFD, so the result can be longer than the
  // input.
  out.reserve(text.size() + 8);
  forEachScalar(text, [&](char32_t c, std::size_t, std::size_t) { out += encodeScalar(c); });
  return out;
}

std::u32string toScalars(std::string_view text) {
  std::u32string out;
  forEachScalar(text, [&](char32_t c, std::size_t, std::size_t) { out.push_back(c); });
  return out;
}

std::string fromScalars(std::u32string_view scalars) {
  std::string out;
  for (char32_t c : scalars) out += encodeScalar(c);
  return out;
}

std::string encodeScalar(char32_t scalar) {
  // U8_APPEND_UNSAFE checks nothing, so surrogates and values past U+10FFFF have to be replaced
  // first. What remains fits the four-byte buffer.
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacement;
  char buffer[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(scalar));
  return std::string(buffer, static_cast<std::size_t>(length));
}

char32_t firstScalar(std::string_view text) {
  if (text.empty()) return 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  int32_t offset = 0;
  UChar32 scalar = 0;
  U8_NEXT(bytes, offset, length, scalar);
  return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

char32_t lastScalar(std::string_view text) {
  if (text.empty()) return 0;
  // Only the tail can hold the last scalar: at most 4 bytes matter.
  const std::size_t start = text.size() > 8 ? text.size() - 8 : 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + start);
  const int32_t length = static_cast<int32_t>(text.size() - start);
  int32_t offset = length;
  UChar32 scalar = 0;
  // The tail may begin in the middle of a scalar. That does no harm, as U8_PREV works backwards
  // from the end and looks at no more than four of the eight bytes.
  U8_PREV(bytes, 0, offset, scalar);
  return scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar);
}

std::size_t scalarCount(std::string_view text) {
  if (isAscii(text)) return text.size();
  std::size_t count = 0;
  forEachScalar(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
  return count;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t count = 0;
  // Gives the length utf8ToUtf16 would produce without building the string.
  forEachScalar(text, [&](char32_t c, std::size_t, std::size_t) { count += c > 0xFFFF ? 2 : 1; });
  return count;
}

std::vector<TextRange> graphemeRanges(std::string_view text) {
  std::vector<TextRange> ranges;
  std::string repaired;
  std::string_view valid = text;
  if (!isValidUtf8(text)) {
    repaired = repairUtf8(text);
    valid = repaired;
  }
  forEachSegment(valid, false, [&](std::size_t b, std::size_t e, int32_t) { ranges.push_back({b, e}); });
  return ranges;
}

std::size_t graphemeCount(std::string_view text) {
  if (isAscii(text)) {
    // CR LF is the one ASCII sequence that forms a single character: "a\r\nb" has four bytes and
    // one pair, so it counts three.
    std::size_t pairs = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i - 1] == '\r' && text[i] == '\n') ++pairs;
    }
    return text.size() - pairs;
  }
  std::size_t count = 0;
  std::string repaired = repairUtf8(text);
  forEachSegment(repaired, false, [&](std::size_t, std::size_t, int32_t) { ++count; });
  return count;
}

std::vector<std::string> graphemes(std::string_view text) {
  std::string repaired = repairUtf8(text);
  std::vector<std::string> out;
  forEachSegment(repaired, false, [&](std::size_t b, std::size_t e, int32_t) {
    out.emplace_back(repaired.substr(b, e - b));
  });
  return out;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  if (isAscii(text)) {
    // Every byte is a character but a CR LF pair, which is one.
    std::size_t at = 0;
    for (std::size_t seen = 0; seen < count && at < text.size(); ++seen) {
      // With "a\r\nb" and a count of 2, the offset goes from 0 to 1 to 3, so the pair is never
      // split.
      at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    }
    return std::string(text.substr(0, at));
  }
  std::string repaired = repairUtf8(text);
  std::size_t seen = 0;
  // Stays at the full size when the text has no more than count characters.
  std::size_t cut = repaired.size();
  forEachSegment(repaired, false, [&](std::size_t b, std::size_t, int32_t) {
    // The cut falls where the first unwanted character begins; a count of 0 stops at the first
    // segment and gives an empty string.
    if (seen == count) {
      cut = b;
      return false;
    }
    ++seen;
    return true;
  });
  return repaired.substr(0, cut);
}

std::string scalarPrefix(std::string_view text, std::size_t count) {
  std::string out;
  std::size_t seen = 0;
  forEachScalar(text, [&](char32_t c, std::size_t, std::size_t) {
    // Scalars are encoded again rather than copied, so a broken sequence uses up one of the count
    // and comes out as U+FFFD.
    if (seen++ < count) out += encodeScalar(c);
  });
  return out;
}

std::string toNfc(std::string_view text) { return normalize(text, true); }
std::string toNfd(std::string_view text) { return normalize(text, false); }

// Folding can change the length: "ß" becomes "ss", so "Straße" and "STRASSE" fold to the same
// text.
std::string foldCase(std::string_view text) {
  return fromUnicode(toUnicode(text).foldCase(U_FOLD_CASE_DEFAULT));
}

// Folding does not normalise, so a precomposed "é" and an "e" with a combining accent stay
// different unless both go through toNfc first.
bool equalsIgnoringCase(std::string_view a, std::string_view b) { return foldCase(a) == foldCase(b); }

std::string lowercased(std::string_view text) {
  return fromUnicode(toUnicode(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
  return fromUnicode(toUnicode(text).toUpper(icu::Locale::getRoot()));
}

std::string generalCategory(char32_t scalar) {
  // Indexed by ICU's category number, so the order must follow its enumeration: 0 is Cn, 1 is Lu,
  // 2 is Ll.
  static constexpr const char* kCodes[U_CHAR_CATEGORY_COUNT] = {
      "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs", "Zl", "Zp",
      "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf"};
  int8_t c = category(scalar);
  return (c >= 0 && c < U_CHAR_CATEGORY_COUNT) ? kCodes[c] : "Cn";
}

bool isLetter(char32_t s) { return inMask(s, U_GC_L_MASK); }
bool isMark(char32_t s) { return inMask(s, U_GC_M_MASK); }
bool isNumber(char32_t s) { return inMask(s, U_GC_N_MASK); }
bool isPunctuation(char32_t s) { return inMask(s, U_GC_P_MASK); }
bool isSymbol(char32_t s) { return inMask(s, U_GC_S_MASK); }
bool isSeparator(char32_t s) { return inMask(s, U_GC_Z_MASK); }
bool isControl(char32_t s) { return inMask(s, U_GC_CC_MASK); }
bool isFormat(char32_t s) { return inMask(s, U_GC_CF_MASK); }
bool isAlphanumeric(char32_t s) { return inMask(s, U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK); }

// Tab is named separately because its category is Cc, not Zs.
bool isWhitespace(char32_t s) { return s == U'\t' || inMask(s, U_GC_ZS_MASK); }

bool isNewline(char32_t s) {
  return (s >= 0x0A && s <= 0x0D) || s == 0x85 || s == 0x2028 || s == 0x2029;
}

bool isWhitespaceOrNewline(char32_t s) {
  // The Z mask also brings in U+2028 and U+2029, so everything isNewline accepts is accepted here.
  return (s >= 0x09 && s <= 0x0D) || s == 0x85 || inMask(s, U_GC_Z_MASK);
}

std::string trimWhitespace(std::string_view text) { return trimScalars(text, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view text) {
  return trimScalars(text, isWhitespaceOrNewline);
}

std::vector<TextRange> wordRanges(std::string_view text) {
  std::string repaired;
  std::string_view valid = text;
  if (!isValidUtf8(text)) {
    repaired = repairUtf8(text);
    valid = repaired;
  }
  std::vector<TextRange> ranges;
  forEachSegment(valid, true, [&](std::size_t b, std::size_t e, int32_t status) {
    // ICU gives spaces and punctuation a status below this limit; numbers, letters, kana and
    // ideographs lie at or above it.
    if (status >= UBRK_WORD_NONE_LIMIT) ranges.push_back({b, e});
  });
  return ranges;
}

std::vector<std::string> words(std::string_view text) {
  std::string repaired = repairUtf8(text);
  std::vector<std::string> out;
  // The ranges are computed on the repaired copy, so their offsets fit the string they cut.
  for (const auto& r : wordRanges(repaired)) out.emplace_back(repaired.substr(r.begin, r.size()));
  return out;
}

int naturalCompare(std::string_view a, std::string_view b) {
  // Built once per thread. If creation fails it stays null, and that thread then orders by plain
  // bytes.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return c;
  }();
  if (collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // Only a real difference returns here; equal or failed collation goes on to the byte
    // comparison.
    if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  }
  // Forced ordering: texts that collate equal still get a stable order.
  int plain = a.compare(b);
  return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

std::string formatFileByteCount(std::int64_t bytes) {
  if (bytes == 0) return "Zero KB";
  bool negative = bytes < 0;
  // Taken as a double because negating the smallest 64-bit integer would overflow.
  double magnitude = std::fabs(static_cast<double>(bytes));
  std::string sign = negative ? "-" : "";
  if (magnitude < 1000) {
    return sign + std::to_string(static_cast<std::int64_t>(magnitude)) + (magnitude == 1 ? " byte" : " bytes");
  }
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // Decimals kept for each unit, in the order of kUnits; the two tables must stay the same length.
  static constexpr int kDecimals[] = {0, 1, 2, 2, 2, 2};
  int unit = 0;
  double value = magnitude / 1000.0;
  for (;;) {
    double scale = std::pow(10.0, kDecimals[unit]);
    double rounded = std::round(value * scale) / scale;
    // The unit is judged after rounding, so "1000 KB" cannot appear: 999600 bytes is 999.6, which
    // rounds to 1000, moves on as 0.9996 and ends as "1 MB". Unit 5 is the last table entry and
    // stops the search.
    if (rounded < 1000.0 || unit == 5) {
      value = rounded;
      break;
    }
    value /= 1000.0;
    ++unit;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", kDecimals[unit], value);
  std::string number = buffer;
  // Zeros are stripped only after a decimal point, or "100" would shrink to "1". With one, "4.50"
  // becomes "4.5" and "2.00" becomes "2".
  if (number.find('.') != std::string::npos) {
    while (number.back() == '0') number.pop_back();
    if (number.back() == '.') number.pop_back();
  }
  return sign + number + " " + kUnits[unit];
}

}  // namespace tavrin::platform
