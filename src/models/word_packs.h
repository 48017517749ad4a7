// WordPacks: the built-in lists of well-known names the engine may use to
// correct names, and the stored choice of which are on ("wordPacksOn").
// Unknown stored entries are never sent nor shown as on, and the next switch
// drops them. Reads the preferences afresh; main thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/preferences.h"

namespace tavrin {

class WordPacks {
 public:
  explicit WordPacks(platform::Preferences& preferences) : preferences_(preferences) {}

  static const std::vector<std::pair<std::string, std::string>>& table();
  static bool known(const std::string& id);
  std::vector<std::string> enabled() const;
  std::vector<std::string> off() const;
  // Switches one pack; false when `id` is not a pack. Gatekeeping is the caller's.
  bool toggle(const std::string& id);

 private:
  platform::Preferences& preferences_;
};

}  // namespace tavrin
