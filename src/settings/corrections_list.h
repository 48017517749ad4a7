// CorrectionsList: the "Learned corrections" group of the Vocabulary page:
// the stored pairs newest first, each with a Remove link, its note line, and
// the "Add…" dialog that stores a pair typed by hand (through
// CorrectionOutcomes, which gives the refusal lines). Every refill reads the
// corrections file of the run afresh (the preview file in preview runs).
// The views are the current window build's; a rebuild attaches new ones.
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/stack_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/ui_object.h"
#include "settings/settings_dispatcher.h"
#include "text/correction_outcomes.h"

namespace tavrin {

class CorrectionsList {
 public:
  static constexpr const char* emptyNote = "Nothing yet. Fix a word with Correct last and Tavrin will remember it.";
  static constexpr const char* filledNote = "Tavrin swaps the first for the second, every time.";
  static constexpr const char* removeFailedNote = "Couldn't remove that. Try again.";
  static constexpr const char* dialogTitle = "Add a correction";
  static constexpr const char* dialogLine = "Next time Tavrin writes the first, it types the second.";
  static constexpr const char* wrongPlaceholder = "What Tavrin writes";
  static constexpr const char* rightPlaceholder = "What you want instead";

  CorrectionsList(CorrectionOutcomes& outcomes, DiagnosticsLog& log,
                  std::function<std::filesystem::path()> correctionsURL);

  // The views of a new window build, and the gate and target their links use.
  void attach(std::shared_ptr<platform::TextField> note, std::shared_ptr<platform::StackView> list,
              platform::ActionTarget* target, const SettingsDispatcher* dispatcher);

  void rebuildCorrections();
  // The "Add…" button: a dialog for one pair; refused in preview runs and while settings are locked.
  void addCorrectionByHand();
  // Stores one pair typed by hand and shows it in the list; a refusal or a
  // failed save shows its line in the note instead. False: nothing stored.
  bool addCorrection(std::string_view wrong, std::string_view right);
  // A row's Remove link; its identifier is the pair's wrong side.
  void removeCorrection(platform::UIObject* sender);

  platform::TextField* note() const { return note_.get(); }
  platform::StackView* list() const { return list_.get(); }

 private:
  bool mayChange() const;
  std::shared_ptr<platform::View> row(const std::string& wrong, const std::string& right);

  CorrectionOutcomes& outcomes_;
  DiagnosticsLog& log_;
  std::function<std::filesystem::path()> correctionsURL_;
  std::shared_ptr<platform::TextField> note_;
  std::shared_ptr<platform::StackView> list_;
  platform::ActionTarget* target_ = nullptr;
  const SettingsDispatcher* dispatcher_ = nullptr;
};

}  // namespace tavrin
