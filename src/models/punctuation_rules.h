// PunctuationRules: the two pure rules of the punctuation add-on that the
// settings window, the models subsystem and the setup self-test share:
// whether switching punctuation on needs the add-on's setup run, and the note
// shown under the switch. They only combine the setup window's texts. Pure.
#pragma once

#include <string>

namespace tavrin {

class PunctuationRules {
 public:
  // Turning on needs the add-on unless its files are on disk and the engine configuration names it.
  static bool punctuationNeedsSetup(bool turningOn, bool onDisk, bool inEngineConfig);
  // The size line while the files are missing, then the memory caution when there is one, joined
  // by a blank; empty when neither applies.
  static std::string punctuationSettingsLine(bool onDisk, double memoryGB, double downloadGB);
};

}  // namespace tavrin
