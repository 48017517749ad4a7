/*
 * Runs the exact-replacement rules and the local history against small inputs whose right answers
 * are known, and enters each outcome in the table. The rule checks stand alone and work from the
 * text passed in. The history checks share one document: it is filled past its entry limit,
 * emptied by expiry, filled again with oversized texts, and what is left goes to disk.
 * historyInMemory therefore has to run before historyFile, or the round trip would only compare
 * empty documents.
 */
#include "selftest/replacement_history_checks.h"

#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "platform/unicode.h"
#include "text/replacement_document.h"
#include "selftest/check_helpers.h"

namespace tavrin {
namespace {

// Does not validate, so the checks can build documents that validate() must refuse.
ReplacementDocument documentOf(std::vector<LiteralReplacement> rules, std::int64_t version = 1) {
  ReplacementDocument document;
  document.version = version;
  document.rules = std::move(rules);
  return document;
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

}  // namespace

// The rules are chosen to collide: "dog" is both a target and a source, and "foo" is the start of
// "foo bar".
std::string ReplacementHistoryChecks::ruleFixture() {
  return "cat\tdog\ndog\twolf\nfoo\tshort\nfoo bar\tlong\n" + std::string(tamilName) + "\tVemo";
}

void ReplacementHistoryChecks::replacementRules(std::string_view ruleText) {
  const ReplacementDocument rules = ReplacementDocument::parse(ruleText);
  const std::string name(tamilName);
  const std::string suffix = "\u0BB5\u0BC1\u0B95\u0BCD\u0B95\u0BC1";  // "வுக்கு"

  // Replaced text must not be matched again; a second pass would turn the new "dog" into "wolf"
  // and give "wolf wolf".
  table_.set("literal_single_pass_no_cascade", rules.apply("cat dog") == "dog wolf");
  // At the first "foo" both rules fit and the longer one must win, otherwise the result would be
  // "short bar short".
  table_.set("literal_longest_match", rules.apply("foo bar foo") == "long short");
  // The underscore counts as part of a word, so "cat_cat" stays as it is, while a full stop ends
  // one.
  table_.set("literal_any_case_word_boundaries",
             rules.apply("Cat scatter cat_cat cat.") == "dog scatter cat_cat dog.");
  // The first name stands alone and is replaced. The second runs straight into a suffix, so it is
  // part of a longer word and must stay.
  table_.set("literal_tamil_combining_boundaries",
             rules.apply(name + " " + name + suffix) == "Vemo " + name + suffix);
  // Both sides are plain text: "+" must not act as a repeat, nor "$1" as a group reference.
  table_.set("literal_regex_metacharacters_escaped", documentOf({{"a+b", "$1"}}).apply("a+b") == "$1");
  table_.set("literal_duplicate_rejected", throws([] { ReplacementDocument::parse("a\tb\na\tc"); }));
  table_.set("literal_bad_line_rejected", throws([] { ReplacementDocument::parse("a,b"); }));
  literalLimits();
}

void ReplacementHistoryChecks::literalLimits() {
  table_.set("literal_129_codepoints_rejected",
             throws([] { documentOf({{std::string(129, 'x'), "ok"}}).validate(); }));
  table_.set("literal_201_rules_rejected", throws([] {
               std::vector<LiteralReplacement> rules;
               // Counting from 0 to 200 gives 201 rules. Their sources all differ, so a duplicate
               // cannot be what makes validate() throw.
               for (int i = 0; i <= 200; ++i) rules.push_back({"word" + std::to_string(i), "ok"});
               documentOf(std::move(rules)).validate();
             }));
  table_.set("literal_version_rejected", throws([] { documentOf({}, 2).validate(); }));
}

void ReplacementHistoryChecks::historyInMemory() {
  // 55 entries go in and 50 may stay, so 0 to 4 drop out and "text5" becomes the first.
  for (int j = 0; j <= 54; ++j)
    history_.append("text" + std::to_string(j), "raw" + std::to_string(j), "ta", baseTime);
  table_.set("history_bounded_50_and_raw_separate", history_.entries.size() == 50 &&
                                                        history_.entries.front().text == "text5" &&
                                                        history_.entries.back().rawText == "raw54");

  // 691,200 seconds are eight days, one past the limit. This also empties the document for the
  // size step below.
  history_.prune(baseTime + 691'200);
  table_.set("history_expires_after_seven_days", history_.entries.empty());

  // The letter takes three UTF-8 bytes, so one text is 120,000 bytes and an entry with both texts
  // 240,000. Fifteen of them would come to 3.6 million bytes, far above 1 MiB, if append did not
  // cut back.
  const std::string longText = repeated("\u0BA4", 40'000);
  for (int i = 0; i < 15; ++i) history_.append(longText, longText, "ta", baseTime);
  bool withinLimits = history_.encode().size() <= LocalHistoryDocument::maxBytes;
  for (const LocalHistoryEntry& entry : history_.entries) {
    withinLimits = withinLimits && platform::scalarCount(entry.text) <= LocalHistoryDocument::maxScalars &&
                   platform::scalarCount(entry.rawText) <= LocalHistoryDocument::maxScalars;
  }
  table_.set("history_one_mib_and_text_limits", withinLimits);

  table_.set("history_unknown_version_rejected", throws([] {
               // A separate document keeps the bad version out of the history that historyFile
               // writes.
               LocalHistoryDocument other;
               other.version = 2;
               other.prune(baseTime);
             }));
}

void ReplacementHistoryChecks::historyFile(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / historyFileName;
  PrivateLocalFile::write(history_.encode(), file);
  struct stat attributes {};
  // lstat describes the entry itself and would not follow a link. The 07777 mask below also covers
  // the set-id and sticky bits, so the mode must be exactly 0600.
  if (::lstat(file.c_str(), &attributes) != 0) throw posixError(errno);
  const LocalHistoryDocument readBack = LocalHistoryDocument::decode(PrivateLocalFile::read(file));
  table_.set("private_atomic_history_roundtrip",
             readBack.entries.size() == history_.entries.size() && (attributes.st_mode & 07777) == 0600);
}

}  // namespace tavrin
