// The user's exact replacements: a list of rules, each a word or phrase to find
// as a whole word in any letter case and the text written in its place,
// verbatim. A valid document has version 1, at most 200 rules whose sources
// differ after lower-casing, and 1 to 128 scalars without tab or line feed on
// each side. Applying is one pass: the longest source wins at a position and
// text written by a rule is never matched again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace tavrin {

struct LiteralReplacement {
  std::string source;
  std::string target;
  bool operator==(const LiteralReplacement&) const = default;
};

struct ReplacementDocument {
  static constexpr std::size_t maxRules = 200;
  static constexpr std::size_t maxFieldScalars = 128;
  static constexpr const char* validationMessage =
      "Use at most 200 unique rules, with 1–128 characters on each side and no embedded Tabs or newlines";
  static constexpr const char* lineMessage = "Use one source, a Tab, then its replacement on each line";
  static constexpr const char* formatMessage = "The vocabulary file isn't in the expected format.";

  std::int64_t version = 1;
  std::vector<LiteralReplacement> rules;

  // The shared maker of the text-rule errors.
  static DomainError error(const std::string& message) { return textRulesError(message); }

  // Throws the validation error when a limit is broken.
  void validate() const;
  // Editor text, one "source<Tab>target" per line, into a validated document.
  static ReplacementDocument parse(std::string_view text);
  // The text with every rule applied; throws the validation error.
  std::string apply(std::string_view text) const;

  // The stored form: {"version": 1, "rules": [{"source", "target"}, ...]}.
  // Decoding requires all keys with their types and ignores others.
  static ReplacementDocument decode(std::string_view bytes);
  std::string encode() const;
};

}  // namespace tavrin
