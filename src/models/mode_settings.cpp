/*
 * Keeps the dictation mode settings in the preferences and turns them into request fields. Stored
 * text is checked when read, so an unknown value falls back to the default instead of reaching a
 * request. The field writers are static and use only their arguments, so the caller gathers the
 * values first and passes them in.
 */
#include "models/mode_settings.h"

#include <algorithm>

namespace tavrin {

namespace {

bool inTable(const std::vector<std::pair<std::string, std::string>>& table, const std::string& id) {
  return std::any_of(table.begin(), table.end(), [&](const auto& row) { return row.first == id; });
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& ModeSettings::styles() {
  static const std::vector<std::pair<std::string, std::string>> table = {{"default", "Default"}, {"prompt", "Prompt"}};
  return table;
}

const std::vector<std::pair<std::string, std::string>>& ModeSettings::writeInChoices() {
  // Built once, on the first call. Rows after the first use the English language name as both id
  // and title.
  static const std::vector<std::pair<std::string, std::string>> table = [] {
    std::vector<std::pair<std::string, std::string>> rows = {{"", "Same as I speak"}};
    for (const char* name : {"English", "Hindi", "Tamil", "Telugu", "Malayalam", "Kannada", "Marathi", "Bengali",
                             "Gujarati", "Punjabi", "Odia"}) {
      rows.emplace_back(name, name);
    }
    return rows;
  }();
  return table;
}

// Without a configured model the stored mode is ignored but not erased, so it applies again once a
// model is configured.
std::string ModeSettings::dictationStyle() const {
  if (!configured()) return "default";
  const std::string stored = preferences_.stringForKey("dictationStyle").value_or("default");
  return stored == "prompt" ? "prompt" : "default";
}

std::string ModeSettings::styleName() const {
  const std::string style = dictationStyle();
  for (const auto& [id, title] : styles()) {
    if (id == style) return title;
  }
  return "Default";
}

// A code app overrides both settings, and Prompt overrides tidying: "prompt" with tidy on gives
// "prompt", while "default" with tidy on gives "clean".
std::string ModeSettings::requestStyle(bool codeApp) const {
  if (!configured() || codeApp) return "default";
  if (dictationStyle() == "prompt") return "prompt";
  return tidyWords() ? "clean" : "default";
}

bool ModeSettings::tidyWords() const { return preferences_.storedBool("tidyWords").value_or(false); }

std::string ModeSettings::writeIn() const {
  const std::string stored = preferences_.stringForKey("writeIn").value_or("");
  return inTable(writeInChoices(), stored) ? stored : "";
}

bool ModeSettings::setStyle(const std::optional<platform::Json>& representedObject) {
  if (!representedObject || !representedObject->is_string()) return false;
  const std::string id = representedObject->get<std::string>();
  // Compared with the effective style, not the stored text: if an unknown value is stored,
  // choosing "default" changes nothing and returns false.
  if (!inTable(styles(), id) || id == dictationStyle()) return false;
  preferences_.set("dictationStyle", id);
  return true;
}

bool ModeSettings::toggleTidyWords() {
  preferences_.set("tidyWords", !tidyWords());
  return true;
}

bool ModeSettings::setWriteIn(const std::string& id) {
  if (!inTable(writeInChoices(), id)) return false;
  preferences_.set("writeIn", id);
  return true;
}

// Follows the same precedence as `requestStyle`. A plain default take gets no "style" field, and
// "write_in" goes only with Prompt; "skills_dir" is set even for a code app.
void ModeSettings::applyModeFields(platform::Json& request, const std::string& style, bool tidy,
                                   const std::string& writeIn, const std::string& skillsDir, bool codeApp) {
  if (!codeApp) {
    if (style == "prompt") {
      request["style"] = "prompt";
      if (!writeIn.empty()) request["write_in"] = writeIn;
    } else if (tidy) {
      request["style"] = "clean";
    }
  }
  request["skills_dir"] = skillsDir;
}

void ModeSettings::addGemmaFields(platform::Json& request, const ModelFieldInputs& inputs) {
  // Returns before the first write, leaving the request exactly as it came.
  if (!inputs.configured || inputs.calibrationActive) return;
  request["word_packs"] = inputs.wordPacks;
  // Names and clarify are left out when empty or off, whereas "word_packs" is sent even as an
  // empty list.
  if (!inputs.names.empty()) request["names"] = inputs.names;
  applyModeFields(request, inputs.style, inputs.tidy, inputs.writeIn, inputs.skillsDir, inputs.codeApp);
  if (inputs.clarify) request["clarify"] = true;
}

}  // namespace tavrin
