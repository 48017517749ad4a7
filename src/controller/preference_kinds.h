// PreferenceKinds: the kind of value each switch and text setting holds, so a
// stored value no reader can use (a list where a switch belongs, a switch
// where a name belongs) is found at launch instead of read as a default
// without a word. Only keys whose kind is certain are listed. Plain data and
// pure functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/preferences.h"

namespace tavrin {

class PreferenceKinds {
 public:
  // The listed keys whose stored values no reader of their kind can use.
  static std::vector<std::string> unusable(const platform::Preferences& preferences);
};

}  // namespace tavrin
