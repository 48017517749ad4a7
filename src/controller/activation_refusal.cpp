/*
 * Defines the refusals shown when dictation cannot start, and a lookup from a refusal's headline
 * to its short code. The third field names the action for a click and is null where the text
 * offers none.
 */
#include "controller/activation_refusal.h"

namespace tavrin {

namespace refusal {
const ActivationRefusal engineNotSetUp{"Finish setting up Tavrin", "Click here to open setup", "showSetup",
                                       "engine-not-set-up"};
const ActivationRefusal memory{"Your Mac is low on memory", "Close a few apps, then try again", nullptr,
                               "sleep-or-critical-memory"};
const ActivationRefusal busy{"Still working on your last recording", "Wait a moment, or cancel it from the menu",
                             nullptr, "busy-processing"};
const ActivationRefusal microphone{"Tavrin can't hear you yet", "Click here to allow the microphone", "permissions",
                                   "microphone-permission"};
const ActivationRefusal accessibility{"Tavrin can't type yet", "Click here to allow typing", "permissions",
                                      "accessibility-permission"};
const ActivationRefusal noTarget{"Click where you want to type first", "", nullptr, "no-target-app"};
}  // namespace refusal

// Built once, on the first call, and shared afterwards. The headline is the key: "Tavrin can't
// type yet" gives "accessibility-permission", and rewording a headline changes its key too.
const std::map<std::string, std::string>& rejectionCodes() {
  static const std::map<std::string, std::string> codes = [] {
    std::map<std::string, std::string> map;
    // A new refusal must be listed here as well, or its headline has no code; if two headlines
    // match, emplace keeps the first.
    for (const auto* entry : {&refusal::engineNotSetUp, &refusal::memory, &refusal::busy, &refusal::microphone,
                              &refusal::accessibility, &refusal::noTarget}) {
      map.emplace(entry->headline, entry->code);
    }
    return map;
  }();
  return codes;
}

}  // namespace tavrin
