/*
 * Wraps ICU regular expressions for UTF-8 text, with searching, replacing and escaping. compile
 * builds a shared Impl that the other methods read without changing it. Each search repairs its
 * text first, then runs a short-lived MatchRun over that copy, and eachMatch turns ICU's position
 * into a RegexMatch for a visitor that decides whether to go on. Ranges are therefore byte offsets
 * into the repaired copy, while captures are strings of their own that outlive it. The replace
 * methods are built on the same walk and differ in how they make the new text.
 */
#include "platform/regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace tavrin::platform {

struct Regex::Impl {
  std::unique_ptr<icu::RegexPattern> compiled;
  std::string source;
  // Capture groups without group 0; expandTemplate uses it to decide how many digits belong to a
  // reference.
  std::size_t groups = 0;
};

namespace {

// Owns a UText over valid UTF-8 and a matcher reading it; the matcher goes first.
class MatchRun {
 public:
  // Neither the text nor the pattern is copied, so both must outlive the run. On failure the
  // matcher stays null, which callers test for.
  MatchRun(const icu::RegexPattern& pattern, std::string_view validText) {
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, validText.data(), static_cast<int64_t>(validText.size()), &status);
    if (U_FAILURE(status)) return;
    matcher_.reset(pattern.matcher(status));
    if (U_FAILURE(status)) {
      matcher_.reset();
      return;
    }
    matcher_->reset(text_);
  }
  ~MatchRun() {
    // Members are destroyed after this body, so without the explicit reset the text would be
    // closed while the matcher still existed.
    matcher_.reset();
    if (text_) utext_close(text_);
  }
  MatchRun(const MatchRun&) = delete;
  MatchRun& operator=(const MatchRun&) = delete;

  icu::RegexMatcher* matcher() { return matcher_.get(); }

 private:
  UText* text_ = nullptr;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

RegexMatch currentMatch(icu::RegexMatcher& m, std::string_view text) {
  RegexMatch match;
  int32_t count = m.groupCount();
  // The bound is inclusive because group 0 is the whole match. For "(a)|(b)" on "b", group 0 is 0
  // to 1, group 1 took no part and is stored empty, and group 2 is 0 to 1. The empty places keep
  // later groups at their own index.
  for (int32_t g = 0; g <= count; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    // Over a UTF-8 text these are byte positions: "b" in "éb" is found at 2 to 3.
    int64_t begin = m.start64(g, status);
    int64_t end = m.end64(g, status);
    if (U_FAILURE(status) || begin < 0 || end < begin) {
      match.groups.emplace_back();
      match.captures.emplace_back();
      continue;
    }
    TextRange r{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
    match.groups.emplace_back(r);
    match.captures.emplace_back(std::string(text.substr(r.begin, r.size())));
  }
  if (match.groups[0]) match.range = *match.groups[0];
  return match;
}

// Calls `visit(match)` for each match until it returns false.
template <typename Visit>
void eachMatch(const icu::RegexPattern& pattern, std::string_view validText, Visit visit) {
  MatchRun run(pattern, validText);
  icu::RegexMatcher* m = run.matcher();
  if (!m) return;
  UErrorCode status = U_ZERO_ERROR;
  // ICU moves on after an empty match, so the loop ends: "x*" on "ab" matches at 0, 1 and 2.
  while (m->find(status) && U_SUCCESS(status)) {
    if (!visit(currentMatch(*m, validText))) return;
  }
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string RegexMatch::capture(std::size_t index) const {
  // An index out of range and a group that took no part both give an empty string, so a caller
  // that must tell them apart looks at captures.
  if (index >= captures.size() || !captures[index]) return {};
  return *captures[index];
}

RegexCompileResult Regex::compile(std::string_view pattern, const RegexOptions& options) {
  RegexCompileResult result;
  uint32_t flags = 0;
  if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
  if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
  if (options.allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
  // Checked up front because the conversion to UTF-16 replaces malformed bytes instead of failing,
  // which would compile a different pattern.
  if (!isValidUtf8(pattern)) {
    result.error = "The pattern is not valid UTF-8";
    return result;
  }
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  auto impl = std::make_shared<Impl>();
  impl->compiled.reset(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
      flags, parseError, status));
  if (U_FAILURE(status) || !impl->compiled) {
    result.error = std::string("Invalid regular expression (") + u_errorName(status) + ") at offset " +
                   std::to_string(parseError.offset);
    return result;
  }
  impl->source = std::string(pattern);
  // The group count is read from a matcher, so one is made without text just for that. If that
  // fails the pattern still compiles, with 0 groups.
  std::unique_ptr<icu::RegexMatcher> probe(impl->compiled->matcher(status));
  impl->groups = (U_SUCCESS(status) && probe) ? static_cast<std::size_t>(probe->groupCount()) : 0;
  result.regex = Regex(std::move(impl));
  return result;
}

const std::string& Regex::pattern() const { return impl_->source; }
std::size_t Regex::captureGroupCount() const { return impl_->groups; }

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
  std::string repaired = repairUtf8(text);
  std::vector<RegexMatch> out;
  eachMatch(*impl_->compiled, repaired, [&](RegexMatch m) {
    out.push_back(std::move(m));
    return true;
  });
  return out;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
  std::string repaired = repairUtf8(text);
  std::optional<RegexMatch> found;
  eachMatch(*impl_->compiled, repaired, [&](RegexMatch m) {
    found = std::move(m);
    // Returning false ends the walk after the first match.
    return false;
  });
  return found;
}

bool Regex::search(std::string_view text) const { return firstMatch(text).has_value(); }

bool Regex::matchesWhole(std::string_view text) const {
  std::string repaired = repairUtf8(text);
  MatchRun run(*impl_->compiled, repaired);
  if (!run.matcher()) return false;
  UErrorCode status = U_ZERO_ERROR;
  // This differs from taking the first match and comparing its length: "a|ab" finds 0 to 1 in
  // "ab", yet it matches the whole text through its second branch.
  bool whole = run.matcher()->matches(status);
  return U_SUCCESS(status) && whole;
}

std::size_t Regex::countMatches(std::string_view text) const {
  std::string repaired = repairUtf8(text);
  std::size_t count = 0;
  eachMatch(*impl_->compiled, repaired, [&](const RegexMatch&) {
    ++count;
    return true;
  });
  return count;
}

// The match should come from this same regex, since its group count limits the references.
std::string Regex::expandTemplate(const RegexMatch& match, std::string_view tpl) const {
  std::string out;
  std::size_t i = 0;
  while (i < tpl.size()) {
    char c = tpl[i];
    // A backslash makes the next character literal; one at the very end falls through and is
    // copied as it is.
    if (c == '\\' && i + 1 < tpl.size()) {
      out.push_back(tpl[i + 1]);
      i += 2;
      continue;
    }
    if (c == '$' && i + 1 < tpl.size() && isAsciiDigit(tpl[i + 1])) {
      // The first digit is taken even when no such group exists, and capture then gives an empty
      // string.
      std::size_t group = static_cast<std::size_t>(tpl[i + 1] - '0');
      i += 2;
      // Take more digits only while they still name an existing group.
      while (i < tpl.size() && isAsciiDigit(tpl[i])) {
        // With one group, "$12" would reach 12, which is too large, so it becomes group 1 followed
        // by a plain "2". With twelve groups it is group 12.
        std::size_t longer = group * 10 + static_cast<std::size_t>(tpl[i] - '0');
        if (longer > impl_->groups) break;
        group = longer;
        ++i;
      }
      out += match.capture(group);
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string Regex::replaceAll(std::string_view text,
                              const std::function<std::string(const RegexMatch&)>& make) const {
  std::string repaired = repairUtf8(text);
  std::string out;
  std::size_t copied = 0;
  eachMatch(*impl_->compiled, repaired, [&](const RegexMatch& m) {
    // Copies the text between the previous match and this one. Replacing "x*" with "-" in "ab"
    // adds "-", "a-" and "b-", giving "-a-b-".
    out.append(repaired, copied, m.range.begin - copied);
    out += make(m);
    copied = m.range.end;
    return true;
  });
  // The rest after the last match, or the whole repaired text when nothing matched.
  out.append(repaired, copied, std::string::npos);
  return out;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
  return replaceAll(text, [&](const RegexMatch& m) { return expandTemplate(m, replacementTemplate); });
}

std::string Regex::replaceAllLiteral(std::string_view text, std::string_view replacement) const {
  std::string literal(replacement);
  // The text skips expandTemplate, so "$1" here is inserted as those two characters.
  return replaceAll(text, [&](const RegexMatch&) { return literal; });
}

std::string Regex::escapePattern(std::string_view literal) {
  static constexpr std::string_view kSpecial = "\\*?+[](){}^$|./-#&~ \t\n\r";
  std::string out;
  for (char c : literal) {
    if (c == '\t' || c == '\n' || c == '\r') {
      out += c == '\t' ? "\\t" : (c == '\n' ? "\\n" : "\\r");
      continue;
    }
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string Regex::escapeTemplate(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    // These are the two characters expandTemplate treats specially: "$5" becomes "\$5", which
    // expands back to "$5".
    if (c == '\\' || c == '$') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace tavrin::platform
