/*
 * Flattens a view tree into a list of texts, then searches such a list for fixed names. The two
 * steps share no state: a caller passes the result of `strings` to `hits`, and can equally pass
 * texts gathered elsewhere.
 */
#include "selftest/credit_scan.h"

#include <algorithm>

#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"

namespace tavrin {

// The array size is part of the type in the header, so adding or removing a word means changing
// both. A size larger than the list would leave null pointers, which the search in `hits` cannot
// take.
const std::array<const char*, 16> CreditScan::words{
    "Vuduva", "AI4Bharat", "Indic-Transcribe", "Flex",  "Canary", "NVIDIA", "Zurize", "Udgam",
    "Cactus", "Whistle",   "Cadence",          "Gemma", "Google", "Ollama", "Silero", "Hugging Face"};

namespace {

void collect(platform::View& view, bool includeHidden, const std::vector<const platform::View*>& skip,
             std::vector<std::string>& out) {
  // Returning here leaves out the whole subtree, so a visible child of a skipped or hidden view is
  // not read either.
  if (std::find(skip.begin(), skip.end(), &view) != skip.end()) return;
  if (view.isHidden() && !includeHidden) return;
  auto add = [&out](const std::string& text) {
    if (!text.empty()) out.push_back(text);
  };
  add(view.toolTip().value_or(""));
  add(view.accessibility().label.value_or(""));
  if (auto* field = dynamic_cast<platform::TextField*>(&view)) {
    add(field->stringValue());
    add(field->placeholderString().value_or(""));
  } else if (auto* button = dynamic_cast<platform::Button*>(&view)) {
    add(button->title());
    add(button->attributedTitle() ? button->attributedTitle()->string() : "");
    add(button->alternateTitle());
  } else if (auto* text = dynamic_cast<platform::TextView*>(&view)) {
    add(text->string());
  }
  for (const auto& sub : view.subviews()) collect(*sub, includeHidden, skip, out);
}

}  // namespace

std::vector<std::string> CreditScan::strings(platform::View& root, bool includeHidden,
                                             const std::vector<const platform::View*>& skip) {
  std::vector<std::string> out;
  collect(root, includeHidden, skip, out);
  return out;
}

std::vector<std::string> CreditScan::hits(const std::vector<std::string>& texts,
                                          const std::vector<std::string>& allowing) {
  std::vector<std::string> found;
  for (const std::string& text : texts) {
    for (const char* word : words) {
      // An allowed word is passed over without ending the search, so a text holding both an
      // allowed and another listed word is still reported for the other.
      if (std::find(allowing.begin(), allowing.end(), word) != allowing.end()) continue;
      if (text.find(word) == std::string::npos) continue;
      found.push_back(std::string(word) + " in: " + text);
      break;
    }
  }
  return found;
}

}  // namespace tavrin
