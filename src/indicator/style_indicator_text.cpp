/*
 * Chooses short texts from a style name or from the "gemma" object of a result. Small helpers read
 * the JSON without throwing on absent or mistyped fields, and the public methods build on them.
 * afterPasteNotice() ties the notices together by ranking unsure words, a missed style and the
 * writing format. noticeFits() measures with the indicator's font and makes skillNotice() fall
 * back to shorter wording. metricsForStatus() stands apart and works on copies, leaving the
 * caller's result as it was.
 */
#include "indicator/style_indicator_text.h"

#include <algorithm>

#include "indicator/indicator_fonts.h"

namespace tavrin {

using platform::Json;

namespace {

// The pointer leads into the object itself, so it is valid only while that object lives and the
// member is neither erased nor replaced.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* objectMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

std::optional<std::string> stringMember(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string trimmed(const std::string& text) {
  constexpr const char* blanks = " \t\n\r\v\f";
  std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

// A null pointer or a non-array gives an empty list, and elements that are not strings are
// skipped, so callers can pass a lookup's result unchecked.
std::vector<std::string> trimmedStrings(const Json* array) {
  std::vector<std::string> out;
  if (!array || !array->is_array()) return out;
  for (const Json& element : *array) {
    if (!element.is_string()) continue;
    std::string word = trimmed(element.get<std::string>());
    if (!word.empty()) out.push_back(std::move(word));
  }
  return out;
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ", ";
    out += word;
  }
  return out;
}

// Characters as a person counts them (UTF-8 code points).
std::size_t characterCount(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so "…" with its three bytes
    // counts once.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string StyleIndicatorText::modeName(std::string_view style) {
  if (style == "prompt") return "Prompt";
  if (style == "clean") return "Tidy";
  return {};
}

std::optional<std::string> StyleIndicatorText::label(std::string_view style) {
  if (style == "default") return std::nullopt;
  return modeName(style);
}

std::optional<std::string> StyleIndicatorText::status(std::string_view style) {
  if (style == "prompt") return "Writing your prompt…";
  if (style == "clean") return "Tidying your text…";
  return std::nullopt;
}

std::string StyleIndicatorText::notice(std::string_view style) { return "Pasted without " + modeName(style) + " mode"; }

std::optional<std::string> StyleIndicatorText::missedStyle(const Json& result) {
  const Json* gemma = objectMember(result, "gemma");
  if (!gemma) return std::nullopt;
  std::optional<std::string> style = stringMember(*gemma, "style");
  // Styles without a mode name stop here, so the style returned can go into notice() without
  // leaving a gap in the sentence.
  if (!style || *style == "default" || modeName(*style).empty()) return std::nullopt;
  const Json* applied = member(*gemma, "style_applied");
  // Only an explicit false counts as missed; an absent or non-Boolean "style_applied" does not.
  if (applied && applied->is_boolean() && !applied->get<bool>()) return style;
  return std::nullopt;
}

std::optional<std::string> StyleIndicatorText::resultStyle(const Json& result) {
  const Json* gemma = objectMember(result, "gemma");
  return gemma ? stringMember(*gemma, "style") : std::nullopt;
}

std::vector<std::string> StyleIndicatorText::unsure(const Json& result) {
  const Json* gemma = objectMember(result, "gemma");
  std::vector<std::string> words = trimmedStrings(gemma ? member(*gemma, "style_unsure") : nullptr);
  // Blanks are already gone at this point, so they don't use up any of the three places.
  if (words.size() > 3) words.resize(3);
  return words;
}

std::string StyleIndicatorText::ask(const std::vector<std::string>& words) {
  std::string text = "Didn't get: " + joined(words) + ". Say it again";
  // The fixed wording takes 26 characters, so the joined words may have up to 18; longer lists get
  // the general sentence.
  if (!words.empty() && characterCount(text) < 45) return text;
  return "Didn't get that. Say it again";
}

std::string StyleIndicatorText::notSure(const std::vector<std::string>& words) {
  return "Not sure about: " + joined(words);
}

bool StyleIndicatorText::noticeFits(const std::string& text) {
  double w = IndicatorFonts::width(text, IndicatorFonts::textFont());
  // Solved for the text, the limit is a width of about 220: (220 + 28) × 1.45 = 359.6. The factor
  // is the scale of the expanded preset, so the two must change together.
  return std::max(w + 28, 96.0) * 1.45 <= 360;
}

std::optional<std::string> StyleIndicatorText::skillNotice(const Json& result) {
  const Json* gemma = objectMember(result, "gemma");
  const Json* skill = gemma ? objectMember(*gemma, "style_skill") : nullptr;
  if (!skill) return std::nullopt;
  std::string label = trimmed(stringMember(*skill, "label").value_or(""));
  if (label.empty()) return std::nullopt;
  std::vector<std::string> missing = trimmedStrings(member(*skill, "missing"));
  // Missing details win over the "Written as" texts. Only the first is named and the rest are
  // counted: three missing with "date" first give "Check: date +2".
  if (!missing.empty()) {
    std::string text = "Check: " + missing[0];
    if (missing.size() >= 2) text += " +" + std::to_string(missing.size() - 1);
    return noticeFits(text) ? text : std::string("Check: a detail may be missing");
  }
  std::string length = stringMember(*skill, "length").value_or("");
  std::string withLength = "Written as " + label;
  if (length == "short" || length == "detailed") withLength += " · " + length;
  // Runs from the fullest wording to the bare label and takes the first that fits; a label too
  // wide even alone gives the general sentence.
  for (const std::string& candidate : {withLength, "Written as " + label, label}) {
    if (noticeFits(candidate)) return candidate;
  }
  return std::string("Written in your format");
}

Json StyleIndicatorText::metricsForStatus(const Json& result) {
  const Json* gemma = objectMember(result, "gemma");
  if (!gemma) return result;
  Json reduced = *gemma;
  if (auto unsureWords = reduced.find("style_unsure"); unsureWords != reduced.end()) {
    // A "style_unsure" that is not an array is still removed and counts as 0; if the key is
    // absent, no count is added.
    std::size_t count = unsureWords->is_array() ? unsureWords->size() : 0;
    reduced.erase("style_unsure");
    reduced["style_unsure_count"] = count;
  }
  if (const Json* skill = objectMember(reduced, "style_skill")) {
    Json copy = *skill;
    const Json* missing = member(copy, "missing");
    // The count must be taken before the erase, because `missing` points into `copy`. Unlike the
    // unsure count, this one is written even when the key was absent.
    std::size_t count = missing && missing->is_array() ? missing->size() : 0;
    copy.erase("missing");
    copy["missing_count"] = count;
    // For the skill "other" the name and label are left out of the reduced copy as well.
    if (stringMember(copy, "skill") == std::optional<std::string>("other")) {
      copy.erase("name");
      copy.erase("label");
    }
    reduced["style_skill"] = std::move(copy);
  }
  Json out = result;
  out["gemma"] = std::move(reduced);
  return out;
}

void StyleIndicatorText::applyClarify(Json& fields, bool clarify) {
  // A false flag adds no key, so readers find either true or whatever the fields held before.
  if (clarify) fields["clarify"] = true;
}

std::optional<std::string> StyleIndicatorText::afterPasteNotice(const Json& result, Retry retry, Clarify clarify) {
  if (retry == Retry::keptRecording) return std::nullopt;
  // With Clarify::yes the unsure words are ignored, so the choice falls to a missed style or the
  // skill notice.
  std::vector<std::string> words = clarify == Clarify::yes ? std::vector<std::string>{} : unsure(result);
  std::optional<std::string> skill = skillNotice(result);
  // Recognises a missing-detail notice by its opening text, so the "Check:" wording in
  // skillNotice() must keep this prefix.
  std::optional<std::string> check = skill && skill->starts_with("Check:") ? skill : std::nullopt;
  // Order of rank: a check outranks unsure words, but without unsure words a missed style outranks
  // the check.
  if (!words.empty()) return check ? check : notSure(words);
  if (std::optional<std::string> missed = missedStyle(result)) return notice(*missed);
  return skill;
}

}  // namespace tavrin
