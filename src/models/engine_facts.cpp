/*
 * Derives the engine's facts from three sources. The edition comes from the engine document, the
 * speech profile from the configuration lookup and then the stored preference, and the punctuation
 * state from the preference, the bundle mode and the process arguments. asrName() joins the first
 * two with the recording limit's words. Nothing is cached, so an answer follows a changed document
 * or preference at the next call.
 */
#include "models/engine_facts.h"

#include <algorithm>

#include "setup/installed_edition.h"

namespace tavrin {

EngineFacts::EngineFacts(const DictationPaths& paths, const platform::Preferences& preferences,
                         std::vector<std::string> arguments, std::function<std::string()> limitText)
    : paths_(paths), preferences_(preferences), arguments_(std::move(arguments)), limitText_(std::move(limitText)) {}

// Anything other than exactly "lite", an absent result included, makes the engine count as Pro.
bool EngineFacts::isLite() const {
  return InstalledEdition::read(paths_.engineConfig()) == std::optional<std::string>("lite");
}

std::string EngineFacts::editionTitle(const std::string& edition) {
  return edition == "lite" ? "Tavrin Lite" : "Tavrin Pro";
}

std::string EngineFacts::editionLine(const std::string& edition) {
  return edition == "lite" ? "Small and fast. One small pack for each language you add."
                           : "Most accurate. All six languages come in one pack.";
}

const std::vector<std::string>& EngineFacts::profiles() {
  static const std::vector<std::string> list = {"flex-mixed", "core-native", "turbo", "large-v3"};
  return list;
}

// The stored choice counts only when the lookup yields exactly "true"; in bundle mode its default
// is "false", so a stored "turbo" still gives "flex-mixed". A stored name outside profiles() falls
// back the same way.
std::string EngineFacts::asrProfile() const {
  const std::string legacy = paths_.value("SUPPORTS_LEGACY_PROFILES", paths_.bundleMode() ? "false" : "true");
  if (legacy != "true") return "flex-mixed";
  const std::string stored = preferences_.stringForKey("asrProfile").value_or("flex-mixed");
  const auto& allowed = profiles();
  return std::find(allowed.begin(), allowed.end(), stored) != allowed.end() ? stored : "flex-mixed";
}

bool EngineFacts::isIndic() const {
  const std::string profile = asrProfile();
  return profile == "flex-mixed" || profile == "core-native";
}

std::string EngineFacts::limitWords(int seconds) {
  switch (seconds) {
    case 120: return "2 minutes";
    case 600: return "10 minutes";
    case 1800: return "30 minutes";
    default: return "30 seconds";
  }
}

std::string EngineFacts::asrName() const {
  const std::string limit = limitText_ ? limitText_() : limitWords(30);
  // Lite must be tested first: asrProfile() ignores the edition and would usually lead to the Pro
  // text.
  if (isLite()) return "Tavrin Lite · Indian languages and English · up to " + limit;
  const std::string profile = asrProfile();
  if (profile == "flex-mixed") return "Tavrin Pro · multilingual · up to " + limit;
  if (profile == "core-native") return "Indic Core · native script · 30s trial";
  if (profile == "large-v3") return "Whisper large-v3 · slower candidate";
  return "Whisper Turbo · faster rollback";
}

bool EngineFacts::punctuationEnabled() const {
  // A stored value of another type reads as absent.
  const auto stored = preferences_.storedBool("punctuationEnabled");
  if (stored && *stored) return true;
  // Only an unset preference follows the bundle mode. A stored false falls through to the argument
  // check, so the argument turns punctuation on even then.
  if (!stored && !paths_.bundleMode()) return true;
  return std::find(arguments_.begin(), arguments_.end(), "--punctuation-check") != arguments_.end();
}

}  // namespace tavrin
