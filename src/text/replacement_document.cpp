/*
 * Parses, checks, stores and applies lists of literal replacements. Parsing validates what it
 * builds, while decoding checks just the JSON shape, so applying validates again before anything
 * is compiled. The rules become one regular expression plus a map from lowercased source to
 * target, in which each match is looked up. The most recently compiled list is shared between
 * threads under a lock, so repeated calls with unchanged rules skip the compilation.
 */
#include "text/replacement_document.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/json.h"
#include "platform/regex.h"
#include "platform/unicode.h"
#include "text/text_unicode.h"

namespace tavrin {

namespace {

using platform::Json;

// Length counts scalars, not bytes. A tab or line feed inside a field would break the form that
// parse reads, one rule per line with a tab between its sides.
bool fieldValid(const std::string& field) {
  const std::size_t count = platform::scalarCount(field);
  if (count < 1 || count > ReplacementDocument::maxFieldScalars) return false;
  return field.find('\n') == std::string::npos && field.find('\t') == std::string::npos;
}

// Only the alternation ignores case: the boundary classes are already closed
// under case, and asking ICU to close them again costs milliseconds per compile.
std::string matchPattern(const std::vector<LiteralReplacement>& rules) {
  std::vector<const LiteralReplacement*> ordered;
  for (const auto& rule : rules) ordered.push_back(&rule);
  // The regex takes the first alternative that fits, so longer sources come first: with "new" and
  // "new york", the text "new york" would otherwise match just "new". Sorting pointers leaves the
  // caller's rules in their order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* x, const auto* y) {
    return platform::scalarCount(x->source) > platform::scalarCount(y->source);
  });
  // A match may not touch a letter, number, mark or underscore on either side: "cat" is found in
  // "cat." but not in "cats" or "_cat".
  std::string pattern = "(?<![\\p{L}\\p{N}\\p{M}_])(?i:";
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (i > 0) pattern += '|';
    // Escaped so that the dot in a source such as "a.b" matches a dot and not any character.
    pattern += platform::Regex::escapePattern(ordered[i]->source);
  }
  pattern += ")(?![\\p{L}\\p{N}\\p{M}_])";
  return pattern;
}

// One document's pattern and targets, built once and shared read-only.
struct CompiledRules {
  platform::Regex regex;
  std::unordered_map<std::string, std::string> targets;
};

// Validated fields hold no tab or line feed, so this names the rule list exactly.
std::string rulesKey(const std::vector<LiteralReplacement>& rules) {
  std::string key;
  for (const auto& rule : rules) {
    key += rule.source;
    key += '\t';
    key += rule.target;
    key += '\n';
  }
  return key;
}

std::shared_ptr<const CompiledRules> compileRules(const std::vector<LiteralReplacement>& rules) {
  const platform::RegexCompileResult compiled = platform::Regex::compile(matchPattern(rules));
  if (!compiled) throw ReplacementDocument::error(ReplacementDocument::validationMessage);
  auto built = std::make_shared<CompiledRules>(CompiledRules{*compiled.regex, {}});
  // Keys are lowercased in the same way as the matched text in apply. Validation has already
  // refused two sources with one key, so emplace drops no rule.
  for (const auto& rule : rules) built->targets.emplace(platform::lowercased(rule.source), rule.target);
  return built;
}

// The last document's compiled rules; a changed document replaces them.
std::shared_ptr<const CompiledRules> compiledRules(const std::vector<LiteralReplacement>& rules) {
  static std::mutex lock;
  static std::string cachedKey;
  static std::shared_ptr<const CompiledRules> cached;
  std::string key = rulesKey(rules);
  {
    std::lock_guard guard(lock);
    if (cached && cachedKey == key) return cached;
  }
  // Compiled outside the lock so that other callers need not wait. Two threads may compile at
  // once, and the last to store its result stays cached; each holds its own shared_ptr, so a
  // replaced set lives until its users finish.
  auto built = compileRules(rules);
  std::lock_guard guard(lock);
  cachedKey = std::move(key);
  cached = built;
  return built;
}

}  // namespace

void ReplacementDocument::validate() const {
  if (version != 1 || rules.size() > maxRules) throw error(validationMessage);
  std::set<std::string> sources;
  for (const auto& rule : rules) {
    if (!fieldValid(rule.source) || !fieldValid(rule.target)) throw error(validationMessage);
    // "Cat" and "cat" count as duplicates, since matching ignores case and could not choose
    // between their targets.
    if (!sources.insert(platform::lowercased(rule.source)).second) throw error(validationMessage);
  }
}

ReplacementDocument ReplacementDocument::parse(std::string_view text) {
  ReplacementDocument document;
  const std::u32string list = platform::toScalars(text);
  std::size_t start = 0;
  // Goes one step past the end to close a last line that has no newline: for a, tab, b the line
  // ends at i = 3.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && !platform::isNewline(list[i])) continue;
    const std::string line = text_unicode::slice(list, start, i);
    start = i + 1;
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    // Exactly one tab is required. An empty side passes here and is refused by validate below.
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) throw error(lineMessage);
    document.rules.push_back(LiteralReplacement{line.substr(0, tab), line.substr(tab + 1)});
  }
  document.validate();
  return document;
}

std::string ReplacementDocument::apply(std::string_view text) const {
  // Rules may come from decode or be set directly, so they are checked on each call; an invalid
  // list throws even when the text is empty.
  validate();
  // Without rules the alternation would be empty and match empty text, so the text is returned
  // before a pattern is built.
  if (rules.empty()) return std::string(text);

  const std::shared_ptr<const CompiledRules> compiled = compiledRules(rules);

  // One pass: the replacement texts are never searched again.
  return compiled->regex.replaceAll(text, [&](const platform::RegexMatch& match) {
    const std::string found = match.capture(0);
    const auto target = compiled->targets.find(platform::lowercased(found));
    // A match whose lowercase form is not among the keys is put back as found.
    return target == compiled->targets.end() ? found : target->second;
  });
}

ReplacementDocument ReplacementDocument::decode(std::string_view bytes) {
  const auto root = platform::parseJsonObject(bytes);
  if (!root) throw error(formatMessage);
  const auto version = platform::jsonInt(*root, "version");
  const Json* list = platform::jsonArray(*root, "rules");
  if (!version || list == nullptr) throw error(formatMessage);
  ReplacementDocument document;
  // Stored without a test, as are field lengths and duplicates; validate refuses a version other
  // than 1.
  document.version = *version;
  for (const Json& item : *list) {
    auto source = platform::jsonString(item, "source");
    auto target = platform::jsonString(item, "target");
    if (!source || !target) throw error(formatMessage);
    document.rules.push_back(LiteralReplacement{std::move(*source), std::move(*target)});
  }
  return document;
}

std::string ReplacementDocument::encode() const {
  Json list = Json::array();
  for (const auto& rule : rules) list.push_back(Json{{"source", rule.source}, {"target", rule.target}});
  const Json root{{"version", version}, {"rules", std::move(list)}};
  auto written = platform::writeJson(root, platform::kJsonPlatformDefault);
  // Prefers the writer's own message and falls back on the format message when that is empty.
  if (!written) throw error(written.error.empty() ? formatMessage : written.error);
  return std::move(*written.text);
}

}  // namespace tavrin
