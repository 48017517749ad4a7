// Regular expressions on ICU (the platform's regex dialect: look-ahead, look-behind,
// \p{..} classes, possessive and lazy quantifiers), matched over UTF-8 text.
//
// `Regex::compile` never throws; a bad pattern gives an error text. A compiled `Regex`
// is immutable, cheap to copy and safe to use from several threads at once. Ranges are
// byte offsets into the text searched; text holding invalid UTF-8 is searched in its
// repaired form (`repairUtf8`) and ranges then refer to that form.
// Replacement templates use "$n" for group n (more digits are taken while they still
// name a group; a group that did not take part gives nothing) and "\" to take the next
// character literally; any other "$" is itself.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode.h"

namespace tavrin::platform {

struct RegexOptions {
  bool caseInsensitive = false;
  bool anchorsMatchLines = false;         // ^ and $ at every line
  bool dotMatchesLineSeparators = false;  // . also matches line ends
  bool allowCommentsAndWhitespace = false;
};

struct RegexMatch {
  TextRange range;                                  // the whole match
  std::vector<std::optional<TextRange>> groups;     // [0] is the whole match, then each group
  std::vector<std::optional<std::string>> captures; // the texts of `groups`

  // The text of group `index`; empty when it took no part or does not exist.
  std::string capture(std::size_t index) const;
};

struct RegexCompileResult;

class Regex {
 public:
  static RegexCompileResult compile(std::string_view pattern, const RegexOptions& options = {});

  const std::string& pattern() const;
  std::size_t captureGroupCount() const;

  std::vector<RegexMatch> findAll(std::string_view text) const;
  std::optional<RegexMatch> firstMatch(std::string_view text) const;
  // True when some part of the text matches.
  bool search(std::string_view text) const;
  // True when the whole text matches.
  bool matchesWhole(std::string_view text) const;
  std::size_t countMatches(std::string_view text) const;

  // Replaces every match by the template expanded for it.
  std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;
  // Replaces every match by a literal text ("$1" stays "$1").
  std::string replaceAllLiteral(std::string_view text, std::string_view replacement) const;
  // Replaces every match by what `make` returns for it.
  std::string replaceAll(std::string_view text,
                         const std::function<std::string(const RegexMatch&)>& make) const;
  // Expands a template for one match.
  std::string expandTemplate(const RegexMatch& match, std::string_view replacementTemplate) const;

  // A pattern that matches exactly the given text.
  static std::string escapePattern(std::string_view literal);
  // A template that inserts exactly the given text.
  static std::string escapeTemplate(std::string_view literal);

  struct Impl;

 private:
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

struct RegexCompileResult {
  std::optional<Regex> regex;
  std::string error;  // empty on success
  explicit operator bool() const { return regex.has_value(); }
};

}  // namespace tavrin::platform
