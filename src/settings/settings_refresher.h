// SettingsRefresher: brings every registered control up to date from the
// preferences and its owners' state: the item each pop-up shows, each
// switch's state, which controls may be used now, the mode segments and
// hint, the status and model notes and a few button labels. It creates and
// rebuilds nothing and keeps no state: it only looks controls up and sets
// them, skipping any control that is not registered. Labels are written only
// when their text changes and pop-ups re-selected only when their item
// changes, so it is cheap enough to run on every status change. Main thread
// only.
#pragma once

#include <map>
#include <string>

#include "settings/settings_dispatcher.h"

namespace tavrin {

class SettingsRefresher {
 public:
  static constexpr const char* defaultModeHint = "Types what you say, with punctuation, in the language you speak.";
  static constexpr const char* promptModeHint =
      "Ask for an email, a letter, a story or an image prompt. Add a language, like “in Hindi”, to write in it.";

  explicit SettingsRefresher(const SettingsDispatcher& dispatcher) : dispatcher_(dispatcher) {}

  void syncSettings() const;
  // The value each pop-up should show, by identifier.
  std::map<std::string, std::string> popupValues() const;
  // The switches whose state comes from a plain reading, by identifier.
  std::map<std::string, bool> switchStates() const;
  std::string modelNote() const;

 private:
  void syncPopups(bool gate) const;
  void syncModes(bool gate) const;
  void syncSwitches(bool gate) const;
  void syncButtons(bool gate) const;
  void syncNotes() const;

  const SettingsDispatcher& dispatcher_;
};

}  // namespace tavrin
